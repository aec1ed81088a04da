// The clinical-notes workspace with many notes, each figure beside plain work doing the same
// in the same run, paired round by round (medians of the rounds, with the machine's load):
//  - the search typed into "Matrícula o Nombre", from the end of the debounce to the filled page
//    (both cards built, the page laid out and painted), for a student with 1,000 and one with
//    10,000 cloud notes (1,000 local notes each), against what the user waits for: a plain
//    loop making the same reads at once (the GETs of the card, the notes and the
//    appointments, the card and the notes of the local database) and parsing what they
//    return, nothing else (the page also keeps the cache entry and builds its cards); goals
//    1.3x and 1.5x, with the longest event-loop gap at most 50 ms; the two sides take turns
//    A B B A in each round, a side's figure the mean of its two searches;
//  - the same student searched again within 15 minutes, served from the cache, against that
//    student's first search of the same round: faster than it, gap at most 50 ms. Each timed
//    search follows one for another student, so its cards are built anew;
//  - "Ver todas" of 10,000 cloud notes and of 10,000 local notes: the time from the click to
//    the first tiles painted (goal 100 ms), the UI work per scroll step (the median step of
//    the ~200 a scroll through takes; goal 16 ms, a frame), the longest gap from the click to the whole list scrolled through (goal 50 ms)
//    and the most memory it held at once (goal 50 MB: the peak of the heap in use, sampled
//    at every step, less the heap in use before the click), beside a bare list view over a
//    model of the same notes.
// Run by hand: build/bench/bench_nueva_nota [--rounds N] [--log] [--only N] [--show-all-only 1]
#include "paired_figure.h"
#include "proc_status.h"
#include "data/cache_service.h"
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preferences.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "standin_backend.h"
#include "support/bench_session.h"
#include "support/tick_watch.h"
#include "ui/app_theme.h"
#include "ui/main_window.h"
#include "ui/widgets/section_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kLocal = 1000;
constexpr int kBig = 10000;
const QString kSmallStudent = QStringLiteral("2021001");
const QString kBigStudent = QStringLiteral("2021002");
// A student with a few notes, shown before each timed search, so the search replaces what is
// on screen (the same student searched again leaves the cards as they are: timed apart).
const QString kOtherStudent = QStringLiteral("2021003");
constexpr int kOtherNotes = 3;
const QString kCloudTitle = QStringLiteral("Expediente y notas (NUBE)");
const QString kLocalTitle = QStringLiteral("Respaldo LOCAL");
const QString kPlainConnection = QStringLiteral("bench_plain");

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

// What the user waits for in a search, done plainly: the same reads the page makes, at once
// (the GETs of the card, the notes and the appointments in flight together, the card and the
// notes of the local file read meanwhile through Qt's SQLite driver on a connection of its
// own), and the parse of the bytes received, on the UI thread.
QCoro::Task<> bareSearch(QString baseUrl, QString matricula, QString connection, int cloud,
                         int local) {
    auto card = HttpClient::instance().get(QUrl(baseUrl + QStringLiteral("/carnet/") + matricula));
    auto notes = HttpClient::instance().get(QUrl(baseUrl + QStringLiteral("/notas/") + matricula));
    auto citas = HttpClient::instance().get(
        QUrl(baseUrl + QStringLiteral("/citas/por-matricula/") + matricula));
    const QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery record(db);
    record.prepare(QStringLiteral("SELECT * FROM health_records WHERE matricula = ?"));
    record.addBindValue(matricula);
    int records = 0;
    if (record.exec())
        while (record.next())
            ++records;
    QSqlQuery localNotes(db);
    localNotes.prepare(
        QStringLiteral("SELECT * FROM notes WHERE matricula = ? ORDER BY created_at DESC"));
    localNotes.addBindValue(matricula);
    QList<QVariantList> rows;
    if (localNotes.exec())
        for (const int columns = localNotes.record().count(); localNotes.next();) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(localNotes.value(c));
            rows.append(std::move(row));
        }
    QList<NoteData> parsedNotes;
    if (auto parsed = Json::parse((co_await std::move(notes)).rawBody); parsed && parsed->is_array())
        for (OJson& n : *parsed)
            parsedNotes.append(std::move(n));
    const auto parsedCard = Json::parse((co_await std::move(card)).rawBody);
    const auto parsedCitas = Json::parse((co_await std::move(citas)).rawBody);
    if (parsedNotes.size() != cloud || rows.size() != local || records != 1 || !parsedCard ||
        !parsedCitas)
        std::fprintf(stderr, "bare search: unexpected sizes\n");
}

QCoro::Task<> addLocalNotes(AppDatabase* d, QString matricula, int from, int count) {
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = from; i < from + count; ++i)
        co_await d->insertNote(NotesCompanion::insert(
            matricula, QStringLiteral("Departamento psicopedagógico"),
            QStringLiteral("Consulta: Primera vez\n\nNota local %1").arg(i),
            QStringLiteral("Dr. Local"), base.addSecs(-i)));
}

struct Typed {
    double ms = -1;
    testsupport::TickGaps gaps;
};

// Types the matrícula into the search field as a user would and waits for the page to show
// the results. Timed from the end of the debounce (the search starting) to the page painted.
Typed typedSearch(NuevaNotaScreen* page, const QString& matricula) {
    Typed out;
    page->matriculaField()->clear();
    TickWatch watch;
    QElapsedTimer t;
    const auto started = QObject::connect(page, &NuevaNotaScreen::loadingChanged, page,
                                          [&](bool busy) {
                                              if (busy && !t.isValid()) {
                                                  t.start();
                                                  watch.start();
                                              }
                                          });
    QEventLoop loop;
    const auto ended =
        QObject::connect(page, &NuevaNotaScreen::resultsChanged, &loop, &QEventLoop::quit);
    QTest::keyClicks(page->matriculaField(), matricula);
    loop.exec();
    const double resultsMs = t.nsecsElapsed() / 1e6;
    settle(); // the new cards laid out and painted
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "results %.1f ms, shown %.1f ms\n", resultsMs, t.nsecsElapsed() / 1e6);
    out.ms = t.nsecsElapsed() / 1e6;
    out.gaps = watch.stop();
    QObject::disconnect(started);
    QObject::disconnect(ended);
    return out;
}

SectionCard* card(QWidget* page, const QString& title) {
    for (SectionCard* c : page->findChildren<SectionCard*>())
        if (c->title() == title && c->isVisibleTo(page))
            return c;
    return nullptr;
}

QAbstractButton* buttonIn(QWidget* parent, const QString& name) {
    if (!parent)
        return nullptr;
    for (QAbstractButton* b : parent->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(parent))
            return b;
    return nullptr;
}

QScrollArea* scrollAreaOf(QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    return nullptr;
}

// The moment a widget is first painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QElapsedTimer* clock) : m_clock(clock) {}
    double firstMs = -1;
    std::function<bool()> ready;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && firstMs < 0 && (!ready || ready()))
            firstMs = m_clock->nsecsElapsed() / 1e6;
        return false;
    }

private:
    QElapsedTimer* m_clock;
};

struct ShowAll {
    double firstMs = -1;   // click to the first tiles painted
    double stepMs = -1;    // the UI work of a scroll step (the median of the steps)
    testsupport::TickGaps gaps; // click to the end of the list scrolled through
    double growthMb = -1;  // the most heap held at once, less the heap held before the click
    bool reachedEnd = false;
};

// The most heap in use at any of the samples taken.
struct HeapPeak {
    qint64 before = heapInUseKb();
    qint64 peak = before;
    void sample() { peak = std::max(peak, heapInUseKb()); }
    double growthMb() const { return (peak - before) / 1024.0; }
};

// One scroll step: the scroll bar moved, what it makes the window do done (layout, tiles,
// paint, what was deleted later); its time.
// (The heap is sampled after the step's time is taken: reading it walks malloc's lists.)
void scrollStep(QScrollBar* bar, int value, HeapPeak* heap, std::vector<double>* steps) {
    QElapsedTimer t;
    t.start();
    bar->setValue(value);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    steps->push_back(t.nsecsElapsed() / 1e6);
    heap->sample();
}

double medianOf(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Scrolls `area` through all of `list`, a page at a time as with Page Down, then to its end;
// the median step's time in `stepMs`.
bool scrollThrough(QScrollArea* area, QWidget* list, qsizetype count,
                   const std::function<QWidget*(qsizetype)>& tileAt, HeapPeak* heap,
                   double* stepMs) {
    QScrollBar* bar = area->verticalScrollBar();
    // The list takes the height of all its notes at once, but the new height reaches the
    // scroll area one layout at a time, a turn of the event loop each, however many turns
    // the first paint took: the scroll starts once the list and the scroll bar have it.
    const auto grown = [&] {
        const int bottom = list->mapTo(area->widget(), QPoint(0, list->height())).y();
        return list->height() == list->sizeHint().height() &&
               bar->maximum() >= bottom - area->viewport()->height();
    };
    QElapsedTimer growing;
    growing.start();
    do
        settle();
    while (!grown() && growing.elapsed() < 2000);
    if (!grown()) {
        std::fprintf(stderr,
                     "the list did not take its full height within 2 s: %d of %d px, scroll bar "
                     "maximum %d\n",
                     list->height(), list->sizeHint().height(), bar->maximum());
        return false;
    }
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "list at its full height %.1f ms after the first paint\n",
                     growing.nsecsElapsed() / 1e6);
    heap->sample();
    const int listTop = list->mapTo(area->widget(), QPoint(0, 0)).y();
    const int end = listTop + list->height();
    const int step = std::max(1, area->viewport()->height());
    std::vector<double> steps;
    for (int y = listTop; y < end; y += std::max(step, (end - listTop) / 200))
        scrollStep(bar, y, heap, &steps);
    // The list's end at the bottom of the window.
    scrollStep(bar, end - area->viewport()->height(), heap, &steps);
    *stepMs = medianOf(steps);
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "median step %.1f ms, longest %.1f ms\n", *stepMs,
                     *std::max_element(steps.begin(), steps.end()));
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "list top %d end %d bar %d/%d vh %d\n", listTop, end, bar->value(),
                     bar->maximum(), area->viewport()->height());
    if (tileAt(count - 1))
        return true;
    // Missed: what the list and the scroll bar were then, and whether the tile came later.
    const int topNow = list->mapTo(area->widget(), QPoint(0, 0)).y();
    const int endNow = topNow + list->height();
    const int barValue = bar->value();
    const int barMaximum = bar->maximum();
    QElapsedTimer waited;
    waited.start();
    while (!tileAt(count - 1) && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::fprintf(stderr,
                 "the last tile was not there after the last step: list %d-%d at the start, "
                 "%d-%d then; bar %d of %d, viewport %d; %s\n",
                 listTop, end, topNow, endNow, barValue, barMaximum, area->viewport()->height(),
                 tileAt(count - 1) ? qPrintable(QStringLiteral("it came %1 ms later")
                                                    .arg(waited.elapsed()))
                                   : "not there a second later either");
    return false;
}

// Presses "Ver todas (count)" of the card titled `title`, then scrolls through the list.
ShowAll showAll(NuevaNotaScreen* page, const QString& title, int count) {
    ShowAll out;
    SectionCard* before = card(page, title);
    QAbstractButton* all = buttonIn(before, QStringLiteral("Ver todas (%1)").arg(count));
    QScrollArea* area = scrollAreaOf(all);
    if (!all || !area) {
        std::fprintf(stderr, "\"Ver todas (%d)\" of %s not found\n", count, qPrintable(title));
        return out;
    }
    area->ensureWidgetVisible(all);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HeapPeak heap;
    TickWatch watch;
    QElapsedTimer t;
    PaintWatch paints(&t);
    watch.start();
    t.start();
    all->click();
    // The card's content was made anew by the click: its new list.
    NoteList* list = nullptr;
    for (SectionCard* c : page->findChildren<SectionCard*>())
        if (c->title() == title)
            for (NoteList* l : c->findChildren<NoteList*>())
                if (l->tilesWanted() == count && !l->isHidden())
                    list = l;
    if (!list) {
        std::fprintf(stderr, "the list of %s not found\n", qPrintable(title));
        return out;
    }
    paints.ready = [list] { return list->tilesBuilt() > 0; };
    list->installEventFilter(&paints);
    QElapsedTimer limit;
    limit.start();
    while (paints.firstMs < 0 && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    out.firstMs = paints.firstMs;
    list->removeEventFilter(&paints);
    heap.sample();
    out.reachedEnd = scrollThrough(
        area, list, count, [list](qsizetype i) { return list->tileAt(i); }, &heap, &out.stepMs);
    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        std::fprintf(stderr, "built %lld wanted %lld height %d last row top %d\n",
                     (long long)list->tilesBuilt(), (long long)list->tilesWanted(), list->height(),
                     list->rowTop(count - 1));
    out.gaps = watch.stop();
    out.growthMb = heap.growthMb();
    // Back to the five newest for what follows.
    if (QAbstractButton* recent = buttonIn(card(page, title), QStringLiteral("Ver últimas 5")))
        recent->click();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

// The same notes in a bare list view over a string model, in a window of the same size.
ShowAll bareShowAll(const QList<QString>& rows, QSize size) {
    ShowAll out;
    HeapPeak heap;
    TickWatch watch;
    QElapsedTimer t;
    PaintWatch paints(&t);
    watch.start();
    t.start();
    {
        QStringListModel model(rows);
        QListView view;
        view.setUniformItemSizes(true);
        view.resize(size);
        view.viewport()->installEventFilter(&paints);
        view.setModel(&model);
        view.show();
        QElapsedTimer limit;
        limit.start();
        while (paints.firstMs < 0 && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        out.firstMs = paints.firstMs;
        heap.sample();
        QScrollBar* bar = view.verticalScrollBar();
        std::vector<double> steps;
        for (int v = 0; v < bar->maximum(); v += std::max(1, bar->maximum() / 200))
            scrollStep(bar, v, &heap, &steps);
        scrollStep(bar, bar->maximum(), &heap, &steps);
        out.stepMs = medianOf(steps);
        out.reachedEnd = view.indexAt(QPoint(4, view.viewport()->height() - 4)).isValid();
        out.gaps = watch.stop();
        out.growthMb = heap.growthMb();
        view.viewport()->removeEventFilter(&paints);
    }
    settle();
    return out;
}

// "Ver todas" of `count` notes of the card titled `title`, round by round beside the bare
// list view; prints the medians and gives whether every goal was met.
bool showAllRounds(NuevaNotaScreen* page, const QString& title, const char* what, int count,
                   const QList<QString>& rows, int rounds) {
    using bench::PairedFigure;
    const QByteArray n = QByteArray::number(count);
    const QByteArray firstWhat = "\"Ver todas\" of " + n + " " + what + ": first tiles painted";
    const QByteArray gapWhat = "\"Ver todas\" of " + n + " " + what +
                               ": longest gap, the click to the list scrolled through";
    const QByteArray stepWhat =
        "\"Ver todas\" of " + n + " " + what + ": UI work per scroll step (median step)";
    const QByteArray memoryWhat =
        "\"Ver todas\" of " + n + " " + what + ": most heap held at once";
    PairedFigure first(firstWhat.constData(), "ms", PairedFigure::Better::Lower, 100,
                       PairedFigure::GoalOn::Ours);
    PairedFigure step(stepWhat.constData(), "ms", PairedFigure::Better::Lower, 16,
                      PairedFigure::GoalOn::Ours);
    bench::GapFigure gap(gapWhat.constData(), 50);
    PairedFigure memory(memoryWhat.constData(), "MB", PairedFigure::Better::Lower, 50,
                        PairedFigure::GoalOn::Ours);
    bool reachedEnd = true;
    for (int round = 0; round < rounds; ++round) {
        // The side that goes first alternates.
        ShowAll bare;
        ShowAll ours;
        if (round % 2) {
            ours = showAll(page, title, count);
            bare = bareShowAll(rows, page->window()->size());
        } else {
            bare = bareShowAll(rows, page->window()->size());
            ours = showAll(page, title, count);
        }
        first.add(ours.firstMs, bare.firstMs);
        step.add(ours.stepMs, bare.stepMs);
        gap.add(ours.gaps, bare.gaps.longest.wallMs);
        memory.add(ours.growthMb, bare.growthMb);
        reachedEnd = reachedEnd && ours.reachedEnd && ours.firstMs >= 0;
    }
    bool met = first.print("bare list view");
    met = step.print("bare list view") && met;
    met = gap.print("bare list view") && met;
    met = memory.print("bare list view") && met;
    std::printf("  last note reached in every round: %s\n", reachedEnd ? "yes" : "no");
    std::fflush(stdout);
    return met && reachedEnd;
}

void seedCloud(StandinBackend& backend, const QString& matricula, int count) {
    for (int i = 0; i < count; ++i)
        backend.api().seedNote(StandinApi::Json{
            {"matricula", matricula.toStdString()},
            {"departamento", i % 2 ? "Consultorio médico" : "Consultorio de Nutrición"},
            {"cuerpo", "Consulta: Subsecuente\n\nNota clínica de prueba " + std::to_string(i) +
                           ": paciente estable, sin cambios en el tratamiento."},
            {"tratante", "Dra. Nube"},
            {"createdAt", "2026-01-02T10:00:00"}});
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyLight(app);
    testsupport::BenchSession session(app.arguments());
    const int rounds = std::max(1, session.option("--rounds", 9));

    QTemporaryDir dir(testsupport::BenchSession::tempTemplate("workspace"));
    SettingsPreferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    Preferences::setInstance(&prefs);

    StandinBackend backend;
    backend.start();
    backend.setRecording(false);
    seedCloud(backend, kSmallStudent, kLocal);
    seedCloud(backend, kBigStudent, kBig);
    seedCloud(backend, kOtherStudent, kOtherNotes);
    AppSettings settings = AppSettings::current();
    settings.baseUrl = QString::fromStdString(backend.baseUrl());
    AppSettings::setCurrent(settings);

    AppDatabase db(dir.filePath(QStringLiteral("zintra_carnets.sqlite")));
    for (const QString& m : {kSmallStudent, kBigStudent, kOtherStudent}) {
        HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            m, QStringLiteral("Tavio Runel"), QStringLiteral("t@x.mx"));
        card.timestamp = QDateTime::currentDateTime();
        runInEventLoop([](AppDatabase* d, HealthRecordsCompanion c) -> QCoro::Task<> {
            co_await d->into(d->healthRecords).insert(c);
        }(&db, card));
        runInEventLoop(addLocalNotes(&db, m, 0, m == kOtherStudent ? kOtherNotes : kLocal));
    }

    // The plain loop's own connection to the same file.
    QSqlDatabase plainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kPlainConnection);
    plainDb.setDatabaseName(dir.filePath(QStringLiteral("zintra_carnets.sqlite")));
    if (!plainDb.open())
        std::fprintf(stderr, "the plain loop cannot open the database\n");

    MainWindow window(&db);
    window.resize(1280, 800);
    auto* page = new NuevaNotaScreen(&db);
    window.setRootPage(page);
    window.show();
    settle();

    bool met = true;
    std::printf("Workspace search typed into the field, %d paired rounds (plus one warm-up).\n"
                "  ours: the debounce's end to the page painted (the GET and its parse, the "
                "local card and notes read meanwhile, the cache entry kept, both cards built);\n"
                "  plain loop: the same reads at once (three GETs, the local card and notes "
                "through SQLite) and their parse on the UI thread, nothing else;\n"
                "  cached: the same student again within 15 minutes, against its first search\n",
                rounds);
    // --only N: just the search with N cloud notes (for a profiler).
    const int only = session.option("--only", 0);
    // --show-all-only 1: just the "Ver todas" figures.
    const bool showAllOnly = session.option("--show-all-only", 0) != 0;
    using bench::PairedFigure;
    for (const auto& [matricula, cloud, goal] :
         {std::tuple{kSmallStudent, kLocal, 1.3}, std::tuple{kBigStudent, kBig, 1.5}}) {
        if ((only && only != cloud) || showAllOnly)
            continue;

        const QByteArray n = QByteArray::number(cloud);
        const QByteArray what = "  search after the debounce, " + n + " cloud notes";
        PairedFigure figure(what.constData(), "ms", PairedFigure::Better::Lower, goal);
        // The plain loop parses on the UI thread: its gap is its whole time, shown for scale.
        const QByteArray gapWhat = "  longest event-loop gap of that search, " + n + " notes";
        bench::GapFigure gap(gapWhat.constData(), 50);
        const QByteArray cachedWhat =
            "  the same student again within 15 minutes (cache), " + n + " cloud notes";
        PairedFigure cached(cachedWhat.constData(), "ms", PairedFigure::Better::Lower, 1);
        cached.strictly();
        const QByteArray cachedGapWhat = "  longest event-loop gap from the cache, " + n + " notes";
        bench::GapFigure cachedGap(cachedGapWhat.constData(), 50);
        bool allCached = true;
        // (The bindings are captured by copy: clang 14 does not capture structured bindings.)
        const auto bare = [&, matricula = matricula, cloud = cloud] {
            QElapsedTimer t;
            t.start();
            runInEventLoop(bareSearch(QString::fromStdString(backend.baseUrl()), matricula,
                                      kPlainConnection, cloud, kLocal));
            return t.nsecsElapsed() / 1e6;
        };
        // The reads over loopback move by tens of milliseconds from one search to the next
        // on a shared machine, the same on both sides: the sides take turns A B B A (the
        // first alternating by round), a side's figure the mean of its two turns, so one
        // slow read weighs half and a slow stretch falls on both. The warm-up takes one turn
        // of each.
        for (int round = -1; round < rounds; ++round) {
            double oursMs = 0;
            double bareMs = 0;
            double againMs = 0;
            testsupport::TickGaps firstGaps;
            testsupport::TickGaps againGaps;
            double firstLongestMs = 0;
            const int turns = round < 0 ? 2 : 4;
            for (int turn = 0; turn < turns; ++turn) {
                if (!bench::turnOfFirstSide(round, turn)) {
                    bareMs += bare();
                    continue;
                }
                typedSearch(page, kOtherStudent);
                runInEventLoop(CacheService::invalidateNotas(matricula));
                const Typed first = typedSearch(page, matricula);
                if (page->cloudNotes().size() != cloud || page->localNotes().size() != kLocal ||
                    !page->cloudNotesRead() ||
                    page->cloudNotesRead()->kind != ReadOutcome::Kind::Fresh)
                    std::fprintf(stderr, "page search: unexpected results\n");
                typedSearch(page, kOtherStudent);
                const Typed again = typedSearch(page, matricula);
                const bool fromCache = page->cloudNotesRead() &&
                                       page->cloudNotesRead()->kind == ReadOutcome::Kind::Cached &&
                                       page->cloudNotes().size() == cloud;
                allCached = allCached && (round < 0 || fromCache);
                oursMs += first.ms;
                againMs += again.ms;
                // The gap figures keep the busier of a round's two searches.
                if (first.gaps.busiest.ownMs() >= firstGaps.busiest.ownMs()) {
                    firstGaps = first.gaps;
                    firstLongestMs = first.gaps.longest.wallMs;
                }
                if (again.gaps.busiest.ownMs() >= againGaps.busiest.ownMs())
                    againGaps = again.gaps;
            }
            if (round >= 0) {
                figure.add(oursMs / 2, bareMs / 2);
                gap.add(firstGaps, bareMs / 2);
                cached.add(againMs / 2, oursMs / 2);
                cachedGap.add(againGaps, firstLongestMs);
            }
        }
        met = figure.print("plain loop (the same reads + parse)") && met;
        met = gap.print("plain loop's whole time") && met;
        met = cached.print("its first search") && met;
        met = cachedGap.print("its first search's gap") && met;
        std::printf("  the repeated searches were %s\n",
                    allCached ? "all served from the cache" : "NOT all served from the cache");
        met = allCached && met;
        std::fflush(stdout);
    }

    if (only) {
        delete page;
        Preferences::setInstance(nullptr);
        backend.stop();
        return met ? 0 : 1;
    }
    // "Ver todas" of the student with 10,000 cloud notes, then with 10,000 local notes too.
    QList<QString> rows;
    for (int i = 0; i < kBig; ++i)
        rows << QStringLiteral("Consultorio médico\nDra. Nube  2026-01-02T10:00:00");
    std::printf("\"Ver todas\", %d paired rounds: ours from the click on the page, the bare "
                "list view a QListView over a string model of as many rows:\n",
                rounds);
    typedSearch(page, kBigStudent);
    met = showAllRounds(page, kCloudTitle, "cloud notes", kBig, rows, rounds) && met;
    runInEventLoop(addLocalNotes(&db, kBigStudent, kLocal, kBig - kLocal));
    typedSearch(page, kBigStudent);
    met = showAllRounds(page, kLocalTitle, "local notes", kBig, rows, rounds) && met;

    std::printf("%s\n", met ? "met" : "missed");
    delete page;
    Preferences::setInstance(nullptr);
    backend.stop();
    return met ? 0 : 1;
}
