// Three computers edit one student's card through the real form against one backend: random
// single-field edits online and offline (each form opened with the cloud card the computer
// read last, as the workspace hands it in), random synchronisations, 503s and answers lost
// after the backend took the card, picks when a conflict is shown. At the end every edit the
// form said was saved is on the backend, or was replaced by a later edit made on a computer
// that had seen it, or is held in its computer's card, shown as a conflict. Each round prints its
// seed, and a failure names the step.
#include "data/api_service.h"
#include "data/api_test_fixture.h"
#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/sync_service.h"
#include "platform/json.h"
#include "screen_test_support.h"
#include "screens/form_screen.h"
#include "shell_fixture.h"
#include "ui/expansion_tile.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

using namespace std::chrono_literals;
using namespace shelltest;
using Behaviour = ScriptedBehaviour;

namespace {
const QString kM = QStringLiteral("2021001"); // the demo student "Tavio Runel"

// The fields the clinicians edit: the form's label, its text key and the card's member.
struct EditedField {
    const char* label;
    const char* key;
    const char* member;
};
const EditedField kFields[] = {
    {"Alergias", "alergias", "alergias"},
    {"Correo", "correo", "correo"},
    {"Número de Afiliación (IMSS/ISSSTE/SEDENA/MARINA)", "numero_afiliacion", "numeroAfiliacion"},
    {"Teléfono en caso de urgencia", "emergencia_tel", "emergenciaTelefono"},
};

// A value a save put into a field, with what its computer had seen of that field when the
// form opened (the form's value, the row's, its base's, both sides of a conflict it showed).
struct Saved {
    int step = 0;
    int computer = 0;
    QString member;
    QString value;
    QSet<QString> seen;
    bool typed = true; // false: a pick, which only replaces what it showed
};
} // namespace

class TestFormComputers : public QObject {
    Q_OBJECT
    Fixture f;
    QString dead;

    struct Computer {
        AppDatabase* db = nullptr;
        std::unique_ptr<AppDatabase> own; // the second and third computers
        std::unique_ptr<MemoryPreferences> prefs;
        bool online = true;
    };
    std::vector<Computer> computers;
    QRandomGenerator random;
    QList<Saved> saves;
    QString where; // the step under way, for a failure's message

    void become(int c) {
        Computer& computer = computers[size_t(c)];
        Preferences::setInstance(computer.prefs.get());
        f.useBackend(computer.online ? qs(f.backend.baseUrl()) : dead);
        f.monitor->setKinds({computer.online ? QStringLiteral("wifi") : QStringLiteral("none")});
    }
    bool chance(int percent) { return int(random.bounded(100)) < percent; }

    // A fault for the next card upload of an online computer: 503, an answer lost after the
    // backend took the card, or none. True when the upload will hang (the caller drives it).
    bool plantFault() {
        const int roll = int(random.bounded(100));
        if (roll < 20) {
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::json(503, {{"detail", "x"}}));
            where += QStringLiteral(" [503]");
        } else if (roll < 35) {
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::hung());
            where += QStringLiteral(" [respuesta perdida]");
            return true;
        }
        return false;
    }
    // A hung upload times out here while the backend takes it afterwards.
    void loseTheAnswer(const std::function<bool()>& done) {
        if (!waitUntil([&] { return f.backend.hungCount() == 1 || done(); }, 20s))
            return;
        if (f.backend.hungCount() == 1) {
            f.clock.advance(ApiService::uploadInactivitySeconds * 1000ms + 1s);
            waitUntil(done, 30s);
            // The backend takes the card only now, and has stored it before the next step.
            const std::size_t released = f.backend.releasedCount();
            f.backend.releaseHung();
            waitUntil([&] { return f.backend.releasedCount() > released; });
        }
        f.backend.clearScripts();
    }

    std::optional<HealthRecord> rowOf(int c) {
        return runTask(CardSave::byMatricula(computers[size_t(c)].db, kM));
    }

    void edit(int step, int c) {
        become(c);
        Computer& computer = computers[size_t(c)];
        const EditedField& field = kFields[random.bounded(int(std::size(kFields)))];
        const QString value = field.member == QLatin1String("correo")
                                  ? QStringLiteral("c%1-%2@x.example").arg(step).arg(c)
                                  : QStringLiteral("v%1-%2").arg(step).arg(c);
        where = QStringLiteral("paso %1: equipo %2 %3 cambia %4 a %5")
                    .arg(step)
                    .arg(c)
                    .arg(computer.online ? QStringLiteral("en línea") : QStringLiteral("sin red"),
                         QString::fromLatin1(field.member), value);
        // The card the workspace hands in: the one this computer read last, or reads now.
        const std::optional<CarnetData> cloud = runTask(ApiService::getExpedienteByMatricula(kM));
        const std::optional<HealthRecord> before = rowOf(c);
        auto* form = new FormScreen(computer.db, kM, true, cloud);
        QPointer<FormScreen> page(form);
        f.nav()->open(form);
        QVERIFY2(waitUntil([&] { return !form->isPrefilling(); }, 20s), qPrintable(where));
        for (auto* tile : form->findChildren<ExpansionTile*>())
            tile->setExpanded(true);
        Fixture::settle();

        if (form->text(QStringLiteral("nombre")).isEmpty()) {
            // Nothing read, here or in the cloud: there is no card to edit.
            qInfo().noquote() << where << QStringLiteral("→ sin carnet que editar");
            form->finish();
            QVERIFY(waitUntil([&] { return !stillShown(page); }));
            return;
        }
        QSet<QString> seen{form->text(QString::fromLatin1(field.key))};
        if (before) {
            seen << Json::memberText(SyncService::cardPayload(*before), field.member);
            if (const std::optional<OJson> base = CardMerge::storedObject(before->cloudBase))
                seen << Json::memberText(*base, field.member);
        }
        // A conflict shown: each field's value picked at random, both values seen.
        QList<Saved> picks;
        const std::optional<OJson> conflict =
            before ? CardMerge::storedObject(before->cloudConflict) : std::nullopt;
        for (const QString& member : form->conflictFields()) {
            const bool cloudSide = chance(50);
            QString label;
            for (const CardMerge::Field& merged : CardMerge::fields())
                if (member == QLatin1String(merged.member))
                    label = merged.label;
            label[0] = label[0].toUpper();
            QAbstractButton* button = screentest::visibleButtons(
                form, label + (cloudSide ? QStringLiteral(": En la nube")
                                         : QStringLiteral(": En este equipo")))
                                          .value(0);
            QVERIFY2(button, qPrintable(where + QStringLiteral(" (elegir ") + member + ")"));
            button->click();
            Saved pick;
            pick.step = step;
            pick.computer = c;
            pick.member = member;
            pick.typed = false;
            const std::string key = member.toStdString();
            pick.seen = {Json::memberText(SyncService::cardPayload(*before), key.c_str()),
                         Json::memberText(*conflict, key.c_str())};
            pick.value = cloudSide ? Json::memberText(*conflict, key.c_str())
                                   : Json::memberText(SyncService::cardPayload(*before),
                                                      key.c_str());
            picks << pick;
            if (member == QLatin1String(field.member))
                seen += pick.seen;
        }
        screentest::typeInto(form, QString::fromUtf8(field.label), value);

        const bool hangs = computer.online && plantFault();
        auto bars = screentest::recordBars(f.window);
        QAbstractButton* save = screentest::button(form, QStringLiteral("Guardar carnet"));
        QVERIFY2(save && save->isEnabled(), qPrintable(where));
        save->click();
        const auto done = [&] { return !page || (!form->isSaving() && !form->isLoading()); };
        if (hangs)
            loseTheAnswer(done);
        QVERIFY2(waitUntil(done, 30s), qPrintable(where));
        QVERIFY2(waitUntil([&] { return !bars->isEmpty(); }), qPrintable(where));
        const bool told = bars->first().startsWith(QStringLiteral("Carnet guardado"));
        where += QStringLiteral(" → ") + bars->first();
        qInfo().noquote() << where;
        if (told) {
            saves << picks;
            Saved saved;
            saved.step = step;
            saved.computer = c;
            saved.member = QString::fromLatin1(field.member);
            saved.value = value;
            saved.seen = seen;
            saves << saved;
        }
        f.backend.clearScripts();
        form->finish();
        QVERIFY(waitUntil([&] { return !stillShown(page); }));
    }

    void synchronise(int step, int c) {
        become(c);
        where = QStringLiteral("paso %1: equipo %2 sincroniza").arg(step).arg(c);
        const bool hangs = computers[size_t(c)].online && plantFault();
        auto result = std::make_shared<std::optional<SyncResult>>();
        auto run = [](AppDatabase* db, std::shared_ptr<std::optional<SyncResult>> out)
            -> QCoro::Task<> { out->emplace(co_await SyncService(db).syncAll()); };
        run(computers[size_t(c)].db, result);
        const auto done = [&] { return result->has_value(); };
        if (hangs)
            loseTheAnswer(done);
        QVERIFY2(waitUntil(done, 30s), qPrintable(where));
        qInfo().noquote() << where << (*result)->toString() << (*result)->carnetsConflicts;
        f.backend.clearScripts();
    }

    // What the end says of one save: on the backend, replaced by a later save on a computer
    // that had seen it, or shown as a conflict on its own computer.
    QString unexplained(const Saved& saved, const OJson& cloud) {
        if (Json::memberText(cloud, saved.member.toStdString().c_str()) == saved.value)
            return {};
        for (const Saved& later : std::as_const(saves))
            if (later.step > saved.step && later.member == saved.member &&
                later.seen.contains(saved.value))
                return {};
        // Held in a card whose conflict waits for the clinician (in that field or another: the
        // card goes up whole once every field in conflict is picked).
        const std::optional<HealthRecord> row = rowOf(saved.computer);
        if (row && CardMerge::storedObject(row->cloudConflict) &&
            Json::memberText(SyncService::cardPayload(*row), saved.member.toStdString().c_str()) ==
                saved.value)
            return {};
        return QStringLiteral("paso %1, equipo %2: %3 = %4 se perdió (la nube tiene %5)")
            .arg(saved.step)
            .arg(saved.computer)
            .arg(saved.member, saved.value,
                 Json::memberText(cloud, saved.member.toStdString().c_str()));
    }

private slots:
    void initTestCase() {
        // Only the steps and the seed are printed: the application's own lines would bury them.
        QLoggingCategory::setFilterRules(QStringLiteral("zintra.*=false"));
        f.startCase();
        dead = unreachableAddress();
    }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        f.signInAs(QStringLiteral("admin"));
        f.window->resize(1280, 800);
        f.openDashboard(); // each form is opened over it, as from a page of the application
    }
    void cleanup() {
        Preferences::setInstance(f.prefs.get());
        for (Computer& computer : computers)
            if (computer.own)
                runTask(computer.own->close());
        computers.clear();
        f.endTest();
    }

    void everyEditToldSavedIsKeptOrShown_data() {
        QTest::addColumn<quint32>("seed");
        // A failed round runs again alone with its seed in ZINTRA_CARD_SEED.
        if (const quint32 again = quint32(qEnvironmentVariable("ZINTRA_CARD_SEED").toUInt())) {
            QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(again))) << again;
            return;
        }
        for (int round = 0; round < 4; ++round) {
            const quint32 seed = QRandomGenerator::global()->generate();
            QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(seed))) << seed;
        }
    }
    void everyEditToldSavedIsKeptOrShown() {
        QFETCH(quint32, seed);
        qInfo() << "semilla" << seed;
        random.seed(seed);
        saves.clear();
        f.backend.api().addDemoRecords();
        computers.resize(3);
        computers[0].db = f.db.get();
        for (int c = 0; c < 3; ++c) {
            Computer& computer = computers[size_t(c)];
            computer.prefs = std::make_unique<MemoryPreferences>();
            if (c > 0) {
                computer.own = std::make_unique<AppDatabase>(
                    f.dir->filePath(QStringLiteral("equipo%1.sqlite").arg(c)));
                computer.db = computer.own.get();
            }
        }

        for (int step = 1; step <= 30; ++step) {
            const int c = int(random.bounded(3));
            const int roll = int(random.bounded(100));
            if (roll < 15) {
                computers[size_t(c)].online = !computers[size_t(c)].online;
                qInfo().noquote() << QStringLiteral("paso %1: equipo %2 %3")
                                         .arg(step)
                                         .arg(c)
                                         .arg(computers[size_t(c)].online
                                                  ? QStringLiteral("vuelve a la red")
                                                  : QStringLiteral("pierde la red"));
            } else if (roll < 40) {
                synchronise(step, c);
            } else {
                edit(step, c);
            }
            if (QTest::currentTestFailed())
                return;
        }
        // Everyone back online: two quiet rounds of synchronisation settle every merge.
        for (Computer& computer : computers)
            computer.online = true;
        for (int pass = 0; pass < 2; ++pass)
            for (int c = 0; c < 3; ++c) {
                become(c);
                where = QStringLiteral("final: equipo %1 sincroniza").arg(c);
                const SyncResult result = runTask(SyncService(computers[size_t(c)].db).syncAll());
                qInfo().noquote() << where << result.toString() << result.carnetsConflicts;
            }

        const OJson cloud = *f.backend.api().cardOf(apitest::ss(kM));
        QStringList lost;
        for (const Saved& saved : std::as_const(saves))
            if (saved.typed)
                if (const QString why = unexplained(saved, cloud); !why.isEmpty())
                    lost << why;
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("semilla %1\n").arg(seed) +
                                            lost.join(QLatin1Char('\n'))));
        // One card for the student, however often it went up.
        int cards = 0;
        for (const OJson& card : f.backend.api().cards())
            cards += Json::memberText(card, "matricula") == kM;
        QCOMPARE(cards, 1);
    }
};

QTEST_MAIN(TestFormComputers)
#include "test_form_screen_computers.moc"
