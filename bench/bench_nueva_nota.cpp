// The clinical-notes workspace's search for a student with 1,000 cloud notes and 1,000 local
// notes, from the request to the filled page (both cards built, the page laid out), against
// the bare work in the same run: the same GET of the same notes, the same JSON parse and cache
// write to a real preferences file, the same two reads of the same SQLite file, and nothing
// drawn. Paired run by run. Also the longest event-loop gap while the page searches and while
// it lays out all 1,000 local notes ("Ver todas"), and the same with 10,000 local notes.
// Goals: ratio at most 1.5, no gap above 50 ms. Run by hand: build/bench/bench_nueva_nota [rounds]
#include "data/api_service.h"
#include "data/cache_service.h"
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/http_client.h"
#include "platform/preferences.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "standin_backend.h"
#include "support/tick_watch.h"
#include "ui/app_theme.h"
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kNotes = 1000;
constexpr int kBigLocal = 10000;
const QString kMatricula = QStringLiteral("2021001");

using testsupport::TickWatch;

QCoro::Task<> finishThenQuit(QCoro::Task<> task, QEventLoop* loop, bool* done) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}

// Runs the task inside QEventLoop::exec(), as the application's loop would.
void runInEventLoop(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    auto driver = finishThenQuit(std::move(task), &loop, &done);
    if (!done)
        loop.exec();
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QCoro::Task<> bareSearch(AppDatabase* db, QUrl url) {
    const HttpResponse response = co_await HttpClient::instance().get(url);
    QList<NoteData> notes;
    if (const auto parsed = Json::parse(response.rawBody); parsed && parsed->is_array())
        for (const OJson& n : *parsed)
            notes.append(n);
    co_await CacheService::saveNotas(kMatricula, notes);
    const QList<HealthRecord> record = co_await db->select(db->healthRecords)
                                           .where(db->healthRecords.matricula, kMatricula)
                                           .orderByDesc(db->healthRecords.timestamp)
                                           .limit(1)
                                           .get();
    const QList<Note> local = co_await db->select(db->notes)
                                  .where(db->notes.matricula, kMatricula)
                                  .orderByDesc(db->notes.createdAt)
                                  .get();
    if (notes.size() != kNotes || local.size() != kNotes || record.size() != 1)
        std::fprintf(stderr, "bare search: unexpected sizes\n");
}

QCoro::Task<> addLocalNotes(AppDatabase* d, int from, int count) {
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = from; i < from + count; ++i)
        co_await d->insertNote(NotesCompanion::insert(
            kMatricula, QStringLiteral("Departamento psicopedagógico"),
            QStringLiteral("Consulta: Primera vez\n\nNota local %1").arg(i),
            QStringLiteral("Dr. Local"), base.addSecs(-i)));
}

struct ShowAll {
    double ms = -1;
    qint64 gapMs = -1;
};

// Presses the local card's "Ver todas (count)" and waits for every tile.
ShowAll showAllLocal(NuevaNotaScreen* page, int count) {
    ShowAll out;
    QAbstractButton* all = nullptr;
    // The local card's button is the last one found (the cloud card comes first).
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Ver todas (%1)").arg(count) &&
            b->isVisibleTo(page))
            all = b;
    if (!all)
        return out;
    TickWatch watch;
    watch.start();
    QElapsedTimer t;
    t.start();
    all->click();
    // The cards were rebuilt by the click: the local card's new list.
    NoteList* list = nullptr;
    for (NoteList* l : page->findChildren<NoteList*>())
        if (l->tilesWanted() == count && !l->isHidden() && l->window() == page->window())
            list = l;
    if (list && list->tilesBuilt() < count) {
        QEventLoop loop;
        QObject::connect(list, &NoteList::complete, &loop, &QEventLoop::quit);
        loop.exec();
    }
    settle();
    out.ms = t.nsecsElapsed() / 1e6;
    out.gapMs = watch.stop();
    // Back to the five newest for what follows.
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Ver últimas 5") && b->isVisibleTo(page))
            b->click();
    settle();
    return out;
}

// The data layer's share of the page's search: the backend client's read (its console lines
// and cache write included) and the same two reads, without the page.
QCoro::Task<> clientSearch(AppDatabase* db) {
    const QList<NoteData> notes = co_await ApiService::getNotasForMatricula(kMatricula);
    const QList<HealthRecord> record = co_await db->select(db->healthRecords)
                                           .where(db->healthRecords.matricula, kMatricula)
                                           .orderByDesc(db->healthRecords.timestamp)
                                           .limit(1)
                                           .get();
    const QList<Note> local = co_await db->select(db->notes)
                                  .where(db->notes.matricula, kMatricula)
                                  .orderByDesc(db->notes.createdAt)
                                  .get();
    if (notes.size() != kNotes || local.size() != kNotes || record.size() != 1)
        std::fprintf(stderr, "client search: unexpected sizes\n");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyLight(app);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    QTemporaryDir dir;
    SettingsPreferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    Preferences::setInstance(&prefs);

    StandinBackend backend;
    backend.start();
    backend.setRecording(false);
    for (int i = 0; i < kNotes; ++i)
        backend.api().seedNote(StandinApi::Json{
            {"matricula", kMatricula.toStdString()},
            {"departamento", i % 2 ? "Consultorio médico" : "Consultorio de Nutrición"},
            {"cuerpo", "Consulta: Subsecuente\n\nNota clínica de prueba " + std::to_string(i) +
                           ": paciente estable, sin cambios en el tratamiento."},
            {"tratante", "Dra. Nube"},
            {"createdAt", "2026-01-02T10:00:00"}});
    AppSettings settings = AppSettings::current();
    settings.baseUrl = QString::fromStdString(backend.baseUrl());
    AppSettings::setCurrent(settings);

    AppDatabase db(dir.filePath(QStringLiteral("zintra_carnets.sqlite")));
    {
        HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            kMatricula, QStringLiteral("Tavio Runel"), QStringLiteral("t@x.mx"));
        card.timestamp = QDateTime::currentDateTime();
        runInEventLoop([](AppDatabase* d, HealthRecordsCompanion c) -> QCoro::Task<> {
            co_await d->into(d->healthRecords).insert(c);
        }(&db, card));
        runInEventLoop(addLocalNotes(&db, 0, kNotes));
    }

    MainWindow window(&db);
    window.resize(1280, 800);
    auto* page = new NuevaNotaScreen(&db);
    window.setRootPage(page);
    window.show();
    settle();
    const QUrl notesUrl(QString::fromStdString(backend.baseUrl()) + QStringLiteral("/notas/") +
                        kMatricula);

    std::vector<double> ours, bare, client;
    qint64 searchGap = 0;
    TickWatch watch;
    // One warm-up of each, not counted.
    for (int round = -1; round < rounds; ++round) {
        runInEventLoop(CacheService::invalidateNotas(kMatricula));
        QElapsedTimer t;
        t.start();
        runInEventLoop(bareSearch(&db, notesUrl));
        const double bareMs = t.nsecsElapsed() / 1e6;

        runInEventLoop(CacheService::invalidateNotas(kMatricula));
        t.restart();
        runInEventLoop(clientSearch(&db));
        const double clientMs = t.nsecsElapsed() / 1e6;

        runInEventLoop(CacheService::invalidateNotas(kMatricula));
        page->matriculaField()->setText(kMatricula);
        watch.start();
        t.restart();
        runInEventLoop(page->buscarNotasMatricula());
        settle(); // the new cards shown and laid out
        const double ourMs = t.nsecsElapsed() / 1e6;
        const qint64 gap = watch.stop();
        if (page->cloudNotes().size() != kNotes || page->localNotes().size() != kNotes)
            std::fprintf(stderr, "page search: unexpected sizes\n");
        if (round >= 0) {
            bare.push_back(bareMs);
            client.push_back(clientMs);
            ours.push_back(ourMs);
            searchGap = std::max(searchGap, gap);
        }
    }

    const ShowAll list = showAllLocal(page, kNotes);

    // The same student with 10,000 local notes: the search and "Ver todas" must not freeze.
    runInEventLoop(addLocalNotes(&db, kNotes, kBigLocal - kNotes));
    watch.start();
    runInEventLoop(page->buscarNotasMatricula());
    settle();
    const qint64 bigSearchGap = watch.stop();
    const ShowAll bigList = showAllLocal(page, kBigLocal);

    const double oursMed = median(ours);
    const double bareMed = median(bare);
    const double ratio = oursMed / bareMed;
    const bool met = ratio <= 1.5 && searchGap <= 50 && list.gapMs >= 0 && list.gapMs <= 50 &&
                     bigSearchGap <= 50 && bigList.gapMs >= 0 && bigList.gapMs <= 50;
    std::printf("Search of %d cloud + %d local notes, medians of %d paired runs:\n", kNotes,
                kNotes, rounds);
    std::printf("  workspace page %.1f ms, bare work %.1f ms, ratio %.2f (goal <= 1.5)\n", oursMed,
                bareMed, ratio);
    std::printf("  of which the backend client's read and the two reads without the page %.1f ms\n",
                median(client));
    std::printf("  longest event-loop gap during the search %lld ms (goal <= 50)\n",
                static_cast<long long>(searchGap));
    std::printf("  \"Ver todas (%d)\": all tiles in %.1f ms, longest gap %lld ms (goal <= 50)\n",
                kNotes, list.ms, static_cast<long long>(list.gapMs));
    std::printf("  %d local notes: longest gap of the search %lld ms, \"Ver todas\" all tiles in "
                "%.1f ms with a longest gap of %lld ms (goal <= 50)\n",
                kBigLocal, static_cast<long long>(bigSearchGap), bigList.ms,
                static_cast<long long>(bigList.gapMs));
    std::printf("  %s\n", met ? "met" : "missed");
    delete page;
    Preferences::setInstance(nullptr);
    backend.stop();
    return met ? 0 : 1;
}
