// The clinical-notes workspace's search for a student with 1,000 cloud notes and 1,000 local
// notes, from the request to the filled page (both cards built, the page laid out), against
// the bare work in the same run: the same GET of the same notes, the same JSON parse and cache
// write to a real preferences file, the same three reads of the same SQLite file, and nothing
// drawn. Paired run by run. Also the longest event-loop gap while the page searches and while
// it lays out all 1,000 local notes ("Ver todas"). Goals: ratio at most 1.5, no gap above
// 50 ms. Run by hand: build/bench/bench_nueva_nota [rounds]
#include "data/api_service.h"
#include "data/cache_service.h"
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/http_client.h"
#include "platform/preferences.h"
#include "screens/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "standin_backend.h"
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
const QString kMatricula = QStringLiteral("2021001");

// The longest gap between the ticks of a 5 ms timer while it runs.
class TickWatch {
public:
    TickWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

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
        runInEventLoop([](AppDatabase* d) -> QCoro::Task<> {
            const QDateTime base = QDateTime::currentDateTime();
            for (int i = 0; i < kNotes; ++i)
                co_await d->insertNote(NotesCompanion::insert(
                    kMatricula, QStringLiteral("Departamento psicopedagógico"),
                    QStringLiteral("Consulta: Primera vez\n\nNota local %1").arg(i),
                    QStringLiteral("Dr. Local"), base.addSecs(-i)));
        }(&db));
    }

    MainWindow window(&db);
    window.resize(1280, 800);
    auto* page = new NuevaNotaScreen(&db);
    window.setRootPage(page);
    window.show();
    settle();
    const QUrl notesUrl(QString::fromStdString(backend.baseUrl()) + QStringLiteral("/notas/") +
                        kMatricula);

    std::vector<double> ours, bare;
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
            ours.push_back(ourMs);
            searchGap = std::max(searchGap, gap);
        }
    }

    // "Ver todas (1000)" of the local notes, laid out a slice per turn.
    QAbstractButton* all = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Ver todas (%1)").arg(kNotes) &&
            b->isVisibleTo(page))
            all = b;
    qint64 listGap = -1;
    double listMs = -1;
    if (all) {
        // The local card's button is the last one found (the cloud card comes first).
        watch.start();
        QElapsedTimer t;
        t.start();
        all->click();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (NoteList* l : page->findChildren<NoteList*>())
                if (l->isVisibleTo(page) && l->tilesWanted() == kNotes &&
                    l->tilesBuilt() == kNotes) {
                    loop.quit();
                    return;
                }
        });
        poll.start(1);
        loop.exec();
        settle();
        listMs = t.nsecsElapsed() / 1e6;
        listGap = watch.stop();
    }

    const double oursMed = median(ours);
    const double bareMed = median(bare);
    const double ratio = oursMed / bareMed;
    const bool met = ratio <= 1.5 && searchGap <= 50 && listGap >= 0 && listGap <= 50;
    std::printf("Search of %d cloud + %d local notes, medians of %d paired runs:\n", kNotes,
                kNotes, rounds);
    std::printf("  workspace page %.1f ms, bare work %.1f ms, ratio %.2f (goal <= 1.5)\n", oursMed,
                bareMed, ratio);
    std::printf("  longest event-loop gap during the search %lld ms (goal <= 50)\n",
                static_cast<long long>(searchGap));
    std::printf("  \"Ver todas (%d)\": all tiles in %.1f ms, longest gap %lld ms (goal <= 50)\n",
                kNotes, listMs, static_cast<long long>(listGap));
    std::printf("  %s\n", met ? "met" : "missed");
    delete page;
    Preferences::setInstance(nullptr);
    backend.stop();
    return met ? 0 : 1;
}
