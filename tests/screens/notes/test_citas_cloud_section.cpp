/*
 * Drives the appointments section of the new-note screen against a scripted backend. A test seeds
 * records or scripts an answer, starts a read through the screen by a search, a button or
 * mostrarCitas, lets the event loop settle, and then looks at the labels of the visible card and
 * at the requests the backend received. One Fixture holds the window, database and backend for the
 * whole class and is started and ended around each test. Expected times depend on the zone that
 * main sets before the application exists.
 */
#include "screens/notes/citas_cloud_section.h"
#include "screens/nueva_nota_screen.h"
#include "screens/screen_test_support.h"
#include "screens/shell_fixture.h"
#include "ui/widgets/section_card.h"

#include <QLineEdit>
#include <cstdlib>
#include <ctime>

using namespace shelltest;
using Behaviour = ScriptedBehaviour;
using SJson = StandinApi::Json;

namespace {
using screentest::visibleTexts;

// The section can hold more than one card, so the first that is not hidden within it is taken.
// isVisibleTo asks relative to the section, so the window itself need not be on screen. Null when
// no card is showing.
SectionCard* shownCard(const CitasCloudSection* section) {
    for (SectionCard* card : section->findChildren<SectionCard*>())
        if (card->isVisibleTo(section))
            return card;
    return nullptr;
}

// The "motivo" lines of the tiles, top to bottom.
QStringList motivos(const CitasCloudSection* section) {
    QStringList out;
    SectionCard* card = shownCard(section);
    if (!card)
        return out;
    // The text is the second label found in each tile, so a label added ahead of it in the tile
    // would change what is read here.
    for (QFrame* tile : card->findChildren<QFrame*>(QStringLiteral("citaTile")))
        out << tile->findChildren<QLabel*>().at(1)->text();
    return out;
}

// Needs a card to be showing. Gives null when no badge has exactly this text.
QLabel* badgeOf(const CitasCloudSection* section, const QString& text) {
    for (QLabel* l : shownCard(section)->findChildren<QLabel*>(QStringLiteral("estadoBadge")))
        if (l->text() == text)
            return l;
    return nullptr;
}
} // namespace

// Six hours behind UTC all year (set in main).
class TestCitasCloudSection : public QObject {
    Q_OBJECT
    Fixture f;

    // Every test works on a page of its own, given to the window as its root; no test deletes it.
    NuevaNotaScreen* open() {
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        return page;
    }
    void seed(SJson cita) { f.backend.api().seedCita(std::move(cita)); }
    // mostrarCitas is run to its end, but the new card only appears from the event loop, so settle
    // has to follow before any label is read.
    static void list(NuevaNotaScreen* page) {
        runTask(page->mostrarCitas());
        Fixture::settle();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    // Qt Test calls init and cleanup around every row of a table too, not just around every slot.
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    void readsStartsAsLocalTime_data() {
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QString>("hora");
        // Local time is UTC less six hours: 15:00 becomes 09:00.
        QTest::newRow("UTC") << "2025-03-10T15:00:00Z" << "2025-03-10" << "09:00";
        QTest::newRow("UTC with milliseconds") << "2025-03-10T15:05:00.000Z" << "2025-03-10"
                                               << "09:05";
        // 09:00 at +02:00 is 07:00 UTC, which is 01:00 local. Ignoring the offset would show
        // 09:00.
        QTest::newRow("an offset") << "2025-03-10T09:00:00+02:00" << "2025-03-10" << "01:00";
        // Without a zone the text is already local and is shown unchanged.
        QTest::newRow("local") << "2025-03-05T09:05:00" << "2025-03-05" << "09:05";
        // 03:30 less six hours is 21:30 of the day before, so the date has to be converted
        // together with the hour, here across the end of a month.
        QTest::newRow("UTC before local midnight") << "2025-03-01T03:30:00Z" << "2025-02-28"
                                                   << "21:30";
        // A missing start and one that cannot be parsed look the same: both fields say so, and
        // nothing throws.
        QTest::newRow("missing") << "" << "No especificada" << "No especificada";
        QTest::newRow("unreadable") << "mañana" << "No especificada" << "No especificada";
    }
    void readsStartsAsLocalTime() {
        QFETCH(QString, inicio);
        QFETCH(QString, fecha);
        QFETCH(QString, hora);
        const auto shown = CitaTexts::fmtFechaHora(CitaTexts::parseIso(inicio));
        QCOMPARE(shown.fecha, fecha);
        QCOMPARE(shown.hora, hora);
    }

    void badgeColours_data() {
        QTest::addColumn<QString>("estado");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRgb>("text");
        // Colours are written as 0xAARRGGBB, with FF for opaque. The spellings across the rows
        // show that upper and lower case make no difference.
        QTest::newRow("programada") << "programada" << QRgb(0xFFBBDEFB) << QRgb(0xFF1976D2);
        QTest::newRow("reprogramada counts as programada")
            << "Reprogramada" << QRgb(0xFFBBDEFB) << QRgb(0xFF1976D2);
        QTest::newRow("cancelada") << "CANCELADA" << QRgb(0xFFFFCDD2) << QRgb(0xFFD32F2F);
        QTest::newRow("realizada") << "realizada" << QRgb(0xFFC8E6C9) << QRgb(0xFF388E3C);
        QTest::newRow("Completada") << "Completada" << QRgb(0xFFC8E6C9) << QRgb(0xFF388E3C);
        QTest::newRow("pendiente") << "pendiente" << QRgb(0xFFF5F5F5) << QRgb(0xFF616161);
    }
    void badgeColours() {
        QFETCH(QString, estado);
        QFETCH(QRgb, background);
        QFETCH(QRgb, text);
        QCOMPARE(CitaTexts::estadoColor(estado), QColor::fromRgba(background));
        QCOMPARE(CitaTexts::estadoTextColor(estado), QColor::fromRgba(text));
    }

    void listsNewestFirstWithBadges() {
        // Seeded out of order on purpose. This start is 03:00 local on the 10th; the others have
        // no start, a local start on the 12th, and one at 02:00 local on the 11th. Newest first
        // therefore gives Doce, the one without a subject, Diez, and the undated one last.
        seed(SJson{{"matricula", "7001"}, {"inicio", "2025-03-10T09:00:00Z"}, {"motivo", "Diez"},
                   {"estado", "Completada"}, {"departamento", "Consultorio médico"}});
        seed(SJson{{"matricula", "7001"}, {"motivo", "Sin fecha"}, {"estado", "pendiente"}});
        seed(SJson{{"matricula", "7001"}, {"inicio", "2025-03-12T16:30:00"}, {"motivo", "Doce"},
                   {"estado", "  "}});
        // A subject of blanks only counts as missing and is shown as "Sin asunto"; null for
        // department and state must be accepted like an absent key.
        seed(SJson{{"matricula", "7001"}, {"inicio", "2025-03-11T08:00:00.000Z"},
                   {"motivo", "   "}, {"departamento", nullptr}, {"estado", nullptr}});
        NuevaNotaScreen* page = open();
        CitasCloudSection* section = page->citasSection();
        QVERIFY(section);
        // Nothing read yet: the section says how the appointments are loaded, not that there
        // are none.
        QCOMPARE(shownCard(section)->title(), QStringLiteral("Citas del Cloud"));
        QVERIFY(visibleTexts(section).contains(
            QStringLiteral("Las citas se cargan al buscar a un estudiante por matrícula o "
                           "nombre, o con «Mostrar citas».")));
        QVERIFY(
            !visibleTexts(section).contains(QStringLiteral("No hay citas para esta matrícula.")));

        page->matriculaField()->setText(QStringLiteral("7001"));
        list(page);
        QCOMPARE(shownCard(section)->title(), QStringLiteral("Citas del Cloud (4)"));
        QCOMPARE(motivos(section), (QStringList{QStringLiteral("Doce"), QStringLiteral("Sin asunto"),
                                                QStringLiteral("Diez"),
                                                QStringLiteral("Sin fecha")}));
        // The field keeps the backend's order.
        QCOMPARE(CitaTexts::entry(section->citas().first(), "motivo"), QStringLiteral("Diez"));
        const QStringList texts = visibleTexts(section);
        // 16:30 had no zone and stays as it is, while 09:00 UTC is shown as 03:00.
        for (const char* t : {"Fecha: 2025-03-12", "Hora: 16:30", "Fecha: 2025-03-10",
                              "Hora: 03:00", "Fecha: No especificada", "Hora: No especificada",
                              "Departamento: Consultorio médico"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // Only one of the four has a department. The other tiles must leave the line out, not show
        // the label with nothing after it.
        QCOMPARE(texts.count(QStringLiteral("Departamento: Consultorio médico")), 1);
        QVERIFY(!texts.filter(QStringLiteral("Departamento: ")).contains(QStringLiteral("Departamento: ")));
        QLabel* done = badgeOf(section, QStringLiteral("Completada"));
        QVERIFY(done);
        // name() gives the colour as #rrggbb without alpha, so this is the form the style sheet
        // has to contain.
        QVERIFY(done->styleSheet().contains(QColor::fromRgba(0xFFC8E6C9).name()));
        QVERIFY(badgeOf(section, QStringLiteral("pendiente")));
        // A blank or null state has no badge.
        QCOMPARE(shownCard(section)->findChildren<QLabel*>(QStringLiteral("estadoBadge")).size(), 2);
        // The log lines are pinned as well. The keys are listed in the order of the first record;
        // id and _ts are not in the seed.
        QVERIFY(f.consoleHas(QStringLiteral("[CITAS_FETCH] m=7001 len=4")));
        QVERIFY(f.consoleHas(QStringLiteral("[CITAS_KEYS] [id, matricula, inicio, motivo, estado, "
                                            "departamento, _ts]")));
    }

    void theDemoStudentHasAppointments() {
        NuevaNotaScreen* page = open();
        f.backend.api().addDemoRecords();
        page->matriculaField()->setText(QStringLiteral("2021001"));
        list(page);
        // A lower bound, so further demo appointments do not break the test.
        QVERIFY(page->citasSection()->citas().size() >= 3);
        const QStringList texts = visibleTexts(page->citasSection());
        QVERIFY(texts.contains(QStringLiteral("Revisión anual")));
        QVERIFY(f.backend.requests("GET", "/citas/por-matricula/2021001").size() == 1);
    }

    void whichMatriculaIsListed() {
        NuevaNotaScreen* page = open();
        auto snacks = f.recordSnacks();
        // The field is still empty, so the only effect is the message; no request goes out.
        list(page);
        QVERIFY(snacks->contains(QStringLiteral("Ingresa matrícula para buscar citas")));
        QVERIFY(f.backend.requests("GET", "/citas/").empty());

        // A card found by id whose matrícula is a number makes it the search: its student's
        // appointments are read with it, and listed again on request. A field cleared since
        // names no one.
        f.backend.api().seedCard(SJson{{"id", "carnet:QR9"}, {"matricula", 9001},
                                       {"nombreCompleto", "Nube"}});
        // The id is typed without the "carnet:" it is stored under, and the numeric matrícula must
        // come out as text.
        page->qrField()->setText(QStringLiteral("QR9"));
        runTask(page->buscarCarnetId());
        QCOMPARE(page->studentMatricula(), QStringLiteral("9001"));
        // Waits for the section to follow the search. The count after it shows that this took a
        // single request.
        QVERIFY(waitUntil([&] { return page->citasSection()->matricula() == "9001"; }));
        QCOMPARE(f.backend.requests("GET", "/citas/por-matricula/9001").size(), std::size_t(1));
        list(page);
        // Listing on request goes to the backend again, although the section already holds this
        // student.
        QCOMPARE(f.backend.requests("GET", "/citas/por-matricula/9001").size(), std::size_t(2));
        page->matriculaField()->clear();
        // The same message was recorded at the start of the test, so without clearing the next
        // check would pass by itself.
        snacks->clear();
        list(page);
        QVERIFY(snacks->contains(QStringLiteral("Ingresa matrícula para buscar citas")));
        // Still two: the student found earlier is not used in place of the empty field.
        QCOMPARE(f.backend.requests("GET", "/citas/por-matricula/9001").size(), std::size_t(2));

        // The search text goes first.
        page->matriculaField()->setText(QStringLiteral("  8001 "));
        list(page);
        QCOMPARE(f.backend.requests("GET", "/citas/por-matricula/8001").size(), std::size_t(1));
    }

    // Every search that finds a student reads their appointments again, the same student
    // included; a re-read that fails says so instead of leaving the earlier list as current.
    void aRepeatedSearchReadsTheAppointmentsAgain() {
        seed(SJson{{"matricula", "7003"}, {"inicio", "2025-03-10T09:00:00Z"}, {"motivo", "Una"}});
        NuevaNotaScreen* page = open();
        const auto reads = [&] {
            return f.backend.requests("GET", "/citas/por-matricula/7003").size();
        };
        // Both conditions are needed: a read must have ended, and no other may be running.
        const auto settled = [&] {
            return page->citasSection()->read().has_value() && !page->citasSection()->isLoading();
        };
        page->matriculaField()->setText(QStringLiteral("7003"));
        runTask(page->buscarNotasMatricula());
        QVERIFY(waitUntil(settled));
        Fixture::settle();
        QCOMPARE(reads(), std::size_t(1));
        QVERIFY(visibleTexts(page->citasSection()).contains(QStringLiteral("Una")));
        // Scripted only after the first search, because the next matching request uses it up.
        f.backend.scriptOnce("GET", "/citas/por-matricula/7003", Behaviour::respond(500, "{}"));
        runTask(page->buscarNotasMatricula());
        // The first read already satisfies settled, so the request count is what proves that the
        // second one took place.
        QVERIFY(waitUntil([&] { return reads() == 2 && settled(); }));
        Fixture::settle();
        const QStringList texts = visibleTexts(page->citasSection());
        QVERIFY2(texts.contains(QStringLiteral("Las citas no se pudieron cargar.")),
                 qPrintable(texts.join(" | ")));
        QVERIFY(!texts.contains(QStringLiteral("Una")));
    }

    // A refused fetch is an error state with "Reintentar", never "no appointments"; the
    // retry reads them again. The section follows the student the workspace finds.
    void aFailedFetchIsAnErrorState() {
        seed(SJson{{"matricula", "7002"}, {"inicio", "2025-03-10T09:00:00Z"}, {"motivo", "Una"}});
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("7002"));
        list(page);
        QCOMPARE(page->citasSection()->citas().size(), 1);
        // The list with one entry is on screen when this read fails, so the test also shows that
        // the error takes its place.
        f.backend.scriptOnce("GET", "/citas/por-matricula/7002", Behaviour::respond(500, "{}"));
        list(page);
        QCOMPARE(shownCard(page->citasSection())->title(), QStringLiteral("Citas del Cloud"));
        QVERIFY(page->citasSection()->read()->failed());
        const QStringList texts = visibleTexts(page->citasSection());
        QVERIFY(texts.contains(QStringLiteral("El servidor respondió 500")));
        QVERIFY(texts.contains(QStringLiteral("Las citas no se pudieron cargar.")));
        QVERIFY(!texts.contains(QStringLiteral("No hay citas para esta matrícula.")));
        QAbstractButton* retry =
            screentest::button(page->citasSection(), QStringLiteral("Reintentar"));
        QVERIFY(retry);
        // The failure was scripted for one request only, so the retry reaches the seeded
        // appointment.
        retry->click();
        // The click returns no task to run, so its outcome is polled. answered() is the decisive
        // part: the failed read is already there and not loading, so the other two could hold
        // before the retry starts.
        QVERIFY(waitUntil([&] {
            return !page->citasSection()->isLoading() && page->citasSection()->read() &&
                   page->citasSection()->read()->answered();
        }));
        // The new card shows from the event loop.
        Fixture::settle();
        QVERIFY(shownCard(page->citasSection()));
        QCOMPARE(shownCard(page->citasSection())->title(), QStringLiteral("Citas del Cloud (1)"));
        // Another student's search shows that student's appointments.
        page->matriculaField()->setText(QStringLiteral("7003"));
        // Nothing is seeded for this student. The wait includes the matrícula because the section
        // is already idle with the earlier student's list.
        runTask(page->buscarNotasMatricula());
        QVERIFY(waitUntil([&] {
            return !page->citasSection()->isLoading() &&
                   page->citasSection()->matricula() == QStringLiteral("7003");
        }));
        Fixture::settle();
        QVERIFY(shownCard(page->citasSection()));
        QCOMPARE(page->citasSection()->citas().size(), 0);
        // A count of zero marks a read that found nothing; before a read, or after a failed one,
        // the title has no count.
        QCOMPARE(shownCard(page->citasSection())->title(), QStringLiteral("Citas del Cloud (0)"));
    }

    void showsLoadingWhileFetching() {
        f.backend.scriptOnce("GET", "/citas/por-matricula/7004", Behaviour::hung());
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("7004"));
        // Started but not run to its end, so that the loading state can be looked at while the
        // backend holds the answer back.
        auto fetch = page->mostrarCitas();
        // One held request proves that the fetch has reached the backend before the section is
        // examined.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        Fixture::settle();
        QVERIFY(page->citasSection()->isLoading());
        QCOMPARE(shownCard(page->citasSection())->title(), QStringLiteral("Citas del Cloud"));
        QVERIFY(visibleTexts(page->citasSection())
                    .contains(QStringLiteral("Cargando citas del cloud...")));
        // The answer has to be released before the task is run, since the task waits for it.
        f.backend.releaseHung();
        runTask(std::move(fetch));
        QVERIFY(!page->citasSection()->isLoading());
    }

    void theAppBarActionLists() {
        seed(SJson{{"matricula", "7005"}, {"inicio", "2025-03-10T09:00:00Z"}, {"motivo", "Una"}});
        NuevaNotaScreen* page = open();
        page->matriculaField()->setText(QStringLiteral("7005"));
        screentest::button(page, QStringLiteral("Ver citas"))->click();
        QVERIFY(waitUntil([&] { return page->citasSection()->citas().size() == 1; }));
        screentest::button(page, QStringLiteral("Mostrar citas"))->click();
        // The list has one entry before and after this click, so only the second request shows
        // that the button did anything.
        QVERIFY(waitUntil(
            [&] { return f.backend.requests("GET", "/citas/por-matricula/7005").size() == 2; }));
    }
};

// Written out because the zone must be set before the application and before any time is
// converted.
int main(int argc, char** argv) {
    // In POSIX notation a positive number lies west of UTC, so this is UTC-6; no second name
    // follows, so there is no daylight saving.
    qputenv("TZ", "CST6");
    // Makes the C library read the changed variable.
    tzset();
    QApplication app(argc, argv);
    TestCitasCloudSection test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_citas_cloud_section.moc"
