// The vaccination screen against the stand-in backend: the default campaign and its records,
// dose registration online and offline with the pending badge, the upload of pending doses when
// the screen opens and on request under the shared guard, campaign creation in "modo local", a
// selection change, and closing the screen in the middle of a registration.

#include "data/sync_guard.h"
#include "screen_test_support.h"
#include "screens/placeholder_screen.h"
#include "screens/vaccination_screen.h"
#include "shell_fixture.h"
#include "ui/widgets/section_card.h"

#include "platform/desktop.h"
#include "platform/folders.h"

#include <QDir>
#include <QLineEdit>

using namespace shelltest;

class TestVaccinationScreen : public QObject {
    Q_OBJECT

    Fixture f;
    VaccinationScreen* screen = nullptr;
    std::shared_ptr<QStringList> snacks;

    SectionCard* card(const QString& title) {
        for (auto* c : screen->findChildren<SectionCard*>())
            if (c->title() == title)
                return c;
        return nullptr;
    }
    QAbstractButton* chipIn(const QString& cardTitle, const QString& name) {
        SectionCard* c = card(cardTitle);
        return c ? screentest::button(c, name) : nullptr;
    }
    QLineEdit* edit(const QString& name) {
        for (auto* e : screen->findChildren<QLineEdit*>())
            if (e->accessibleName() == name)
                return e;
        return nullptr;
    }
    bool waitSnack(const QString& text) {
        const bool shown = screentest::driveClock(f.clock, [&] { return snacks->contains(text); });
        f.window->snackHost()->dismissCurrent();
        return shown;
    }
    void open() {
        screen = new VaccinationScreen(f.db.get());
        f.window->setRootPage(screen);
        QVERIFY(waitUntil([&] { return screen->selectedId().has_value() || 
                                       (!screen->isLoadingCampaigns() && f.backend.requestCount() > 0); }));
        Fixture::settle();
    }
    void addPending(const QString& vacuna) {
        runTask(f.db->into(f.db->vacunacionesPendientes)
                    .insert(VacunacionesPendientesCompanion{
                        .matricula = QStringLiteral("2021001"),
                        .nombreEstudiante = QString(),
                        .campana = QStringLiteral("Campaña"),
                        .vacuna = vacuna,
                        .dosis = qint64(1),
                        .lote = QString(),
                        .aplicadoPor = QString(),
                        .fechaAplicacion = QStringLiteral("2026-03-10T00:00:00.000"),
                        .observaciones = QString(),
                        .createdAt = f.clock.now(),
                        .synced = false}));
    }
    int pendingRows() { return int(runTask(f.db->getPendingVacunaciones()).size()); }
    void registerVisit(const QStringList& vaccines) {
        for (const QString& v : vaccines) {
            QAbstractButton* c = chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), v);
            QVERIFY2(c, qPrintable(v));
            c->click();
        }
        edit(QStringLiteral("Matrícula del Estudiante"))->setText(QStringLiteral(" 2021001 "));
        screentest::button(screen, QStringLiteral("Registrar Vacunación"))->click();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        f.signInAs(QStringLiteral("enfermeria"));
        f.backend.api().vaccination().addDemoCampaigns();
        snacks = f.recordSnacks();
    }
    void cleanup() {
        screen = nullptr;
        f.endTest();
    }

    void opensWithTheDefaultCampaign() {
        open();
        QCOMPARE(screen->campaigns().size(), 2);
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_1")));
        QVERIFY(waitUntil([&] {
            return !f.backend.requests("GET", "/vaccination-records/campaign/campana_1").empty();
        }));
        QVERIFY(card(QStringLiteral("Registrar Aplicación de Vacuna"))->isVisibleTo(screen));
        QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19")));
        QVERIFY(screentest::textContaining(screen, QStringLiteral("No hay registros en esta campaña"))
                    .size() > 0);
        // Nothing pending: no upload action, no message.
        QVERIFY(!screentest::button(screen, QStringLiteral("Sincronizar pendientes"))
                     ->isVisibleTo(screen));
    }

    void registersOnlineThenOfflineThenUploads() {
        open();
        registerVisit({QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral("✅ 1 vacuna(s) registradas en expediente del estudiante")));
        QCOMPARE(screen->records().size(), 1);
        QCOMPARE(edit(QStringLiteral("Matrícula del Estudiante"))->text(), QString());
        QVERIFY(screen->appliedVaccines().isEmpty());

        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        registerVisit({QStringLiteral("Influenza (Gripe)"), QStringLiteral("COVID-19")});
        QVERIFY(waitSnack(QStringLiteral(
            "💾 2 vacuna(s) guardadas localmente - se sincronizarán cuando haya conexión")));
        QCOMPARE(pendingRows(), 2);
        QVERIFY(waitUntil([&] { return screen->pendingCount() == 2; }));
        QAbstractButton* upload = screentest::button(screen, QStringLiteral("Sincronizar pendientes"));
        QVERIFY(upload->isVisibleTo(screen));
        QCOMPARE(screentest::textContaining(upload, QStringLiteral("2")), QStringLiteral("2"));
        QCOMPARE(screen->records().size(), 3);

        // Still refused: a warning with what stays pending, never a success.
        upload->click();
        QVERIFY(waitSnack(QStringLiteral("⚠️ 0 vacunaciones sincronizadas, 2 siguen pendientes")));

        // Another run under way: neutral bar, nothing sent.
        {
            std::optional<SyncGuard> other = SyncGuard::tryAcquire();
            const std::size_t before = f.backend.requestCount();
            upload->click();
            QVERIFY(waitSnack(QStringLiteral("Ya hay una sincronización en curso")));
            QCOMPARE(f.backend.requestCount(), before);
        }

        f.backend.clearScripts();
        upload->click();
        QVERIFY(waitSnack(QStringLiteral("✅ 2 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 0);
        QVERIFY(waitUntil([&] { return !upload->isVisibleTo(screen); }));
        QCOMPARE(f.backend.api().vacunaciones("2021001").size(), std::size_t(3));
    }

    void openingUploadsPendingDoses() {
        addPending(QStringLiteral("COVID-19"));
        addPending(QStringLiteral("Varicela"));
        open();
        QVERIFY(waitSnack(QStringLiteral("✅ 2 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 0);
    }

    void openingWhileARunIsUnderWay() {
        addPending(QStringLiteral("COVID-19"));
        std::optional<SyncGuard> other = SyncGuard::tryAcquire();
        open();
        QVERIFY(waitSnack(QStringLiteral("Ya hay una sincronización en curso")));
        QVERIFY(!snacks->contains(QStringLiteral("✅ 0 vacunaciones sincronizadas")));
        QCOMPARE(pendingRows(), 1);
        QVERIFY(waitUntil([&] { return screen->pendingCount() == 1; }));
    }

    void selectionChangeEmptiesRecordsAndUnticks() {
        f.backend.api().vaccination().seedRecord(
            OJson{{"campanaId", "campana_1"}, {"matricula", "1"}, {"vacuna", "COVID-19"}});
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 1; }));
        chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("COVID-19"))->click();
        QCOMPARE(screen->appliedVaccines(), QStringList{QStringLiteral("COVID-19")});
        // A records reply for the first campaign that arrives after the change is dropped.
        f.backend.scriptOnce("GET", "/vaccination-records/campaign/campana_2",
                             ScriptedBehaviour::hung());
        screentest::button(screen, QStringLiteral("Campaña Hepatitis B 2025"))->click();
        QCOMPARE(screen->selectedId(), std::optional<QString>(QStringLiteral("campana_2")));
        QVERIFY(screen->records().isEmpty());
        QVERIFY(screen->appliedVaccines().isEmpty());
        QVERIFY(chipIn(QStringLiteral("Vacunas Aplicadas al Estudiante"), QStringLiteral("Hepatitis B")));
        f.backend.releaseHung();
        Fixture::settle();
    }

    void createsLocallyWhenTheBackendCannot() {
        open();
        f.backend.scriptAlways("POST", "/vaccination-campaigns/",
                               ScriptedBehaviour::respond(422, "{}"));
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        Fixture::settle();
        QVERIFY(screentest::textContaining(screen, QStringLiteral("Requerido")).size() > 0);
        edit(QStringLiteral("Nombre de la Campaña"))->setText(QStringLiteral("  Campaña Local "));
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Selecciona al menos una vacuna para la campaña")));
        chipIn(QStringLiteral("Crear Nueva Campaña"), QStringLiteral("Varicela"))->click();
        screentest::button(screen, QStringLiteral("Crear Campaña"))->click();
        QVERIFY(waitSnack(QStringLiteral("Campaña creada localmente (backend no compatible)")));
        QCOMPARE(screen->campaigns().size(), 3);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+$")).match(*screen->selectedId()).hasMatch());
        QCOMPARE(edit(QStringLiteral("Nombre de la Campaña"))->text(), QString());
        QVERIFY(screen->campaignVaccines().isEmpty());
    }

    void reportAndOpenFolder() {
        f.backend.api().vaccination().seedRecord(OJson{{"campanaId", "campana_1"},
                                                       {"matricula", "2021001"},
                                                       {"vacuna", "COVID-19"},
                                                       {"dosis", 1},
                                                       {"fechaAplicacion", "2026-03-10T00:00:00.000"}});
        RecordingDesktop desktop;
        Desktop::setInstance(&desktop);
        open();
        QVERIFY(waitUntil([&] { return screen->records().size() == 1; }));
        screentest::button(screen, QStringLiteral("Descargar Reporte PDF"))->click();
        QDialog* done = screentest::dialogTitled(QStringLiteral("PDF Generado"));
        QVERIFY(done);
        const QString folder = Folders::downloads();
        QCOMPARE(QDir(folder).entryList({QStringLiteral("reporte_vacunacion_*.pdf")}).size(), 1);
        QVERIFY(screentest::textContaining(done, folder).size() > 0);
        screentest::button(done, QStringLiteral("Abrir carpeta"))->click();
        QVERIFY(waitUntil([&] { return desktop.opened.size() == 1; }));
        QCOMPARE(desktop.opened[0], QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
        Desktop::setInstance(nullptr);
    }

    // Every dose of a visit ends uploaded or pending even when the screen closes meanwhile.
    void closingInTheMiddleOfARegistration() {
        open();
        f.backend.scriptAlways("POST", "/carnet/*", ScriptedBehaviour::respond(503, "{}"));
        f.backend.scriptOnce("POST", "/carnet/*", ScriptedBehaviour::hung());
        registerVisit({QStringLiteral("COVID-19"), QStringLiteral("Influenza (Gripe)")});
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        std::weak_ptr<AppDatabase> own = screen->database();
        f.window->setRootPage(new PlaceholderScreen(f.db.get(), QStringLiteral("Otra")));
        screen = nullptr;
        Fixture::settle();
        QVERIFY(!own.expired());
        f.backend.releaseHung();
        QVERIFY(screentest::driveClock(f.clock, [&] { return own.expired(); }));
        const int uploaded = int(f.backend.api().vacunaciones("2021001").size());
        QCOMPARE(uploaded, 1); // the held dose went through once released
        QCOMPARE(uploaded + pendingRows(), 2);
    }
};

QTEST_MAIN(TestVaccinationScreen)
#include "test_vaccination_screen.moc"
