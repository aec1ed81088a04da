// The vaccination screen opening with 2,000 campaigns in the backend's list, beside a bare list
// view showing the same list, run by run (medians of the rounds, with the machine's load):
//  - ours: the screen pushed as the dashboard pushes it, from its construction to the list
//    read, shown and painted, the default campaign's records read and shown (the GETs of the
//    list and the records, the list's parse, its kept part, the rows measured);
//  - bare: the same GET, its parse on the UI thread and a QListView over a string model of the
//    campaigns' names, shown and painted.
// Goal: the longest event-loop gap of the opening at most 50 ms (the UI thread's own time in
// its busiest stretch, printed with the longest gap as waited and its CPU time); the bare
// side's whole time is printed for scale, as it parses on the UI thread.
// Run by hand: build/bench/bench_vaccination_screen [--rounds N] [--log]
#include "paired_figure.h"
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "screens/vaccination/campaign_list.h"
#include "screens/vaccination_screen.h"
#include "standin_backend.h"
#include "support/bench_session.h"
#include "support/blank_page.h"
#include "support/tick_watch.h"
#include "ui/app_theme.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
constexpr int kCampaigns = 2000;
constexpr int kRecords = 20; // of the default campaign

using testsupport::TickWatch;

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Runs the event loop until `done` holds (checked every millisecond), at most `limitMs`.
bool spinUntil(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > limitMs)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

struct Opening {
    double ms = -1;
    testsupport::TickGaps gaps;
    bool complete = false;
};

// The screen pushed as the dashboard pushes it, until the list and the default campaign's
// records are on screen and painted; then the page under it again, its database closed.
Opening openScreen(MainWindow& window, AppDatabase* db) {
    Opening out;
    TickWatch watch;
    QElapsedTimer t;
    watch.start();
    t.start();
    auto* screen = new VaccinationScreen(db);
    window.setRootPage(screen);
    out.complete = spinUntil([&] {
        return !screen->isLoadingCampaigns() && screen->campaigns().size() == kCampaigns &&
               screen->records().size() == kRecords && !screen->partialRecordsNotice() &&
               screen->campaignList()->isVisible() &&
               screen->campaignList()->count() == kCampaigns;
    });
    settle(); // laid out and painted
    out.ms = t.nsecsElapsed() / 1e6;
    out.gaps = watch.stop();
    const std::weak_ptr<AppDatabase> own = screen->database();
    window.setRootPage(new testsupport::BlankPage(db));
    spinUntil([&] { return own.expired(); });
    settle();
    return out;
}

struct Bare {
    double ms = -1;
    testsupport::TickGaps gaps;
};

QCoro::Task<> bareOpening(QString url, QWidget* host, bool* done) {
    const HttpResponse response = co_await HttpClient::instance().get(QUrl(url));
    QStringList names;
    if (const std::optional<OJson> list = Json::parse(response.rawBody); list && list->is_array())
        for (const OJson& c : *list)
            names << Json::memberText(c, "nombre");
    auto* model = new QStringListModel(names, host);
    auto* view = new QListView(host);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setGeometry(host->rect());
    view->show();
    *done = true;
}

// A plain window over the same list: the GET, its parse on the UI thread, a list view.
Bare bareOpen(const QString& url, const QSize& size) {
    Bare out;
    QWidget host;
    host.resize(size);
    host.show();
    settle();
    TickWatch watch;
    QElapsedTimer t;
    watch.start();
    t.start();
    bool done = false;
    QCoro::Task<> task = bareOpening(url, &host, &done);
    spinUntil([&] { return done; });
    settle();
    out.ms = t.nsecsElapsed() / 1e6;
    out.gaps = watch.stop();
    return out;
}

void seed(StandinBackend& backend) {
    auto& vaccination = backend.api().vaccination();
    for (int i = 0; i < kCampaigns; ++i) {
        StandinVaccination::Json c;
        c["id"] = "campana_" + std::to_string(i);
        c["nombre"] = "Campaña de vacunación " + std::to_string(i) + " del centro regional";
        c["descripcion"] = "Aplicación en el campus durante la semana de salud";
        c["vacunas"] = StandinVaccination::Json::array({"Influenza (Gripe)", "COVID-19"});
        c["fechaInicio"] = "2026-03-01T00:00:00.000";
        c["activa"] = i % 10 == 3;
        vaccination.seedCampaign(c);
    }
    for (int i = 0; i < kRecords; ++i)
        vaccination.seedRecord(StandinVaccination::Json{
            {"campanaId", "campana_3"},
            {"matricula", "20210" + std::to_string(100 + i)},
            {"nombreEstudiante", "Estudiante " + std::to_string(i)},
            {"vacuna", "COVID-19"},
            {"dosis", 1},
            {"fechaAplicacion", "2026-03-02T00:00:00.000"}});
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::applyLight(app);
    testsupport::BenchSession session(app.arguments());
    const int rounds = session.rounds();

    QTemporaryDir dir(testsupport::BenchSession::tempTemplate("vaccination_screen"));
    Folders::setOverride(Folders::Kind::Documents, dir.filePath(QStringLiteral("docs")));
    Folders::setOverride(Folders::Kind::ApplicationSupport,
                         dir.filePath(QStringLiteral("support")));
    Folders::setOverride(Folders::Kind::Temporary, dir.filePath(QStringLiteral("tmp")));
    SettingsPreferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    Preferences::setInstance(&prefs);

    StandinBackend backend;
    backend.start();
    backend.setRecording(false);
    seed(backend);
    AppSettings settings = AppSettings::current();
    settings.baseUrl = QString::fromStdString(backend.baseUrl());
    AppSettings::setCurrent(settings);
    const QString listUrl = settings.baseUrl + QStringLiteral("/vaccination-campaigns/");

    auto db = std::make_unique<AppDatabase>();
    MainWindow window(db.get());
    window.resize(1280, 800);
    window.setRootPage(new testsupport::BlankPage(db.get()));
    window.show();
    settle();

    std::printf("The vaccination screen opening with %d campaigns (%d records of the default "
                "one), %d paired rounds (plus one warm-up):\n"
                "  ours: from its construction to the list and the records shown and painted;\n"
                "  bare: the same GET, its parse on the UI thread and a QListView of the names\n",
                kCampaigns, kRecords, rounds);
    bench::GapFigure gap("  longest event-loop gap of the opening", 50);
    std::vector<double> oursMs, bareMs;
    bool complete = true;
    for (int round = -1; round < rounds; ++round) {
        Opening ours;
        Bare bare;
        // The side that goes first alternates.
        if (round % 2 != 0) {
            ours = openScreen(window, db.get());
            bare = bareOpen(listUrl, window.size());
        } else {
            bare = bareOpen(listUrl, window.size());
            ours = openScreen(window, db.get());
        }
        if (round < 0)
            continue;
        gap.add(ours.gaps, bare.gaps.longest.wallMs);
        oursMs.push_back(ours.ms);
        bareMs.push_back(bare.ms);
        complete = complete && ours.complete;
    }
    bool met = gap.print("bare list view's longest gap");
    std::printf("  opening time (no goal: two reads the bare side does not make): ours %.1f ms, "
                "bare %.1f ms (medians)\n",
                bench::median(oursMs), bench::median(bareMs));
    std::printf("  the list and the records shown in every round: %s\n", complete ? "yes" : "no");
    met = met && complete;
    std::printf("%s\n", met ? "met" : "missed");
    std::fflush(stdout);
    window.setRootPage(new testsupport::BlankPage(db.get()));
    settle();
    Preferences::setInstance(nullptr);
    backend.stop();
    return met ? 0 : 1;
}
