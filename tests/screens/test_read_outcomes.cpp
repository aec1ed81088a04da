// Every backend read a screen shows, against the stand-in backend: what the screen says when
// the read found something, found nothing, got no answer, was refused (500), got a reply it
// could not read or one cut halfway. "Nothing" ("No hay …", "Sin …") is said only after an answer.
#include "screen_test_support.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/nueva_nota_screen.h"
#include "screens/vaccination_screen.h"
#include "shell_fixture.h"
#include "ui/widgets/section_card.h"

#include <QLineEdit>
#include <QRegularExpression>

using namespace shelltest;
using SJson = StandinApi::Json;

namespace {
// Returns the first visible card with the given title, or the first visible one at all when the
// title is empty. Visibility is judged relative to the page passed in, so a card hidden inside
// that page is skipped even if its title fits. Null means no such card, which the test turns into
// a failure before using it.
SectionCard* shownCard(const QWidget* page, const QString& title) {
    for (SectionCard* card : page->findChildren<SectionCard*>())
        if ((title.isEmpty() || card->title() == title) && card->isVisibleTo(page))
            return card;
    return nullptr;
}
} // namespace

// A single data-driven test: the _data method builds the rows, and the test body prepares the
// backend, makes the screen read, finds the card that shows the result and checks its texts. init
// and cleanup run around each row, so what one row seeds or scripts is set up again for the next.
class TestReadOutcomes : public QObject {
    Q_OBJECT
    Fixture f;

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    // Six reads times six outcomes give 36 rows. The row name joins both, as in "notes, answer cut
    // halfway", so a failure names the read and what happened to it.
    void eachReadSaysWhatHappened_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("title");  // a text the screen shows
        QTest::addColumn<QString>("detail"); // and, for a failed read, what it says was not read
        const QString unreachable = QStringLiteral("No se pudo conectar con el servidor");
        const QString refused = QStringLiteral("El servidor respondió 500");
        const QString unreadable = QStringLiteral("El servidor respondió algo que no se pudo leer");
        const QString cutShort = QStringLiteral("La respuesta del servidor llegó cortada");
        // The texts for one read: when it found something, when it found nothing, and the line
        // that says what was not read. They are UTF-8 literals, hence the fromUtf8 conversions in
        // the loop below.
        struct Read {
            const char* name;
            const char* found;
            const char* empty;
            const char* notRead;
        };
        const Read reads[] = {
            {"card by matrícula", "Nombre: Lía Nube",
             "No hay carnet en la nube para esta matrícula.",
             "El carnet en la nube no se pudo leer."},
            {"card by id", "Nombre: Lía Nube", "No hay carnet en la nube para este ID.",
             "El carnet de ese ID no se pudo leer."},
            {"card by name", "Nombre: Lía Nube",
             "Ningún carnet en la nube coincide con «Lía Nube».",
             "No se pudo buscar el nombre en la nube."},
            {"notes", "Notas en nube · 1", "Sin notas en nube para esta matrícula.",
             "Las notas en la nube no se pudieron leer."},
            {"appointments", "Citas del Cloud (1)", "No hay citas para esta matrícula.",
             "Las citas no se pudieron cargar."},
            {"campaigns", "Campaña Influenza Otoño 2026", "No hay campañas registradas",
             "Las campañas no se pudieron cargar."},
        };
        for (const Read& r : reads) {
            const QString name = QString::fromUtf8(r.name);
            const QString notRead = QString::fromUtf8(r.notRead);
            // The campaigns read words a refusal in its own way, with the status in the title
            // line; the other five share the common text.
            QString campaign500 = refused;
            if (name == QLatin1String("campaigns"))
                campaign500 = QStringLiteral("Error al cargar campañas: 500");
            // An empty detail marks a read that got its answer. The test stops after the title for
            // such rows, so the checks on the retry button apply to failed reads alone.
            QTest::newRow(qPrintable(name + QStringLiteral(", found")))
                << name << "found" << QString::fromUtf8(r.found) << QString();
            QTest::newRow(qPrintable(name + QStringLiteral(", nothing")))
                << name << "empty" << QString::fromUtf8(r.empty) << QString();
            QTest::newRow(qPrintable(name + QStringLiteral(", unreachable")))
                << name << "unreachable" << unreachable << notRead;
            QTest::newRow(qPrintable(name + QStringLiteral(", 500")))
                << name << "500" << campaign500 << notRead;
            QTest::newRow(qPrintable(name + QStringLiteral(", unexpected reply")))
                << name << "unexpected" << unreadable << notRead;
            // The server was reached and began to answer: no connection failure.
            QTest::newRow(qPrintable(name + QStringLiteral(", answer cut halfway")))
                << name << "cut" << cutShort << notRead;
        }
    }
    void eachReadSaysWhatHappened() {
        QFETCH(QString, read);
        QFETCH(QString, outcome);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        const bool found = outcome == QLatin1String("found");
        const bool cardRead = read.startsWith(QLatin1String("card"));
        // What the read does not look at is there, so that only the read under test can fail
        // or come back empty.
        if (found || !cardRead)
            f.backend.api().seedCard(SJson{{"matricula", "2021101"},
                                           {"nombreCompleto", "Lía Nube"},
                                           {"id", "carnet:2021101"}});
        // For "notes, nothing" the card and the appointment are seeded but no note, so an empty
        // notes list is the one thing missing. A failed read is left unseeded in the same way,
        // because its scripted answer decides the result.
        if (found || read != QLatin1String("notes"))
            f.backend.api().seedNote(SJson{{"matricula", "2021101"},
                                           {"departamento", "Consultorio médico"},
                                           {"cuerpo", "Texto"},
                                           {"tratante", "Dra. Nube"}});
        if (found || read != QLatin1String("appointments"))
            f.backend.api().seedCita(SJson{{"matricula", "2021101"},
                                           {"inicio", "2026-03-11T15:00:00Z"},
                                           {"motivo", "Control"}});
        // The path to be broken. The searches by matrícula and by id both keep this first pattern,
        // while the search by name has a path of its own.
        std::string path = "/carnet/*";
        if (read == QLatin1String("card by name"))
            path = "/carnet/search";
        else if (read == QLatin1String("notes"))
            path = "/notas/*";
        else if (read == QLatin1String("appointments"))
            path = "/citas/por-matricula/*";
        else if (read == QLatin1String("campaigns"))
            path = "/vaccination-campaigns/";
        if (outcome == QLatin1String("unreachable"))
            f.backend.scriptAlways("GET", path, ScriptedBehaviour::dropped());
        else if (outcome == QLatin1String("500"))
            f.backend.scriptAlways("GET", path, ScriptedBehaviour::respond(500, "{}"));
        else if (outcome == QLatin1String("unexpected"))
            f.backend.scriptAlways("GET", path, ScriptedBehaviour::notJson(200));
        else if (outcome == QLatin1String("cut"))
            f.backend.scriptAlways(
                "GET", path,
                ScriptedBehaviour::truncated(
                    200, R"([{"matricula":"2021101","nombreCompleto":"Lía Nube"}])", 12));

        SectionCard* section = nullptr;
        // Campaigns have their own screen and role; the other five reads all go through the note
        // screen in the else branch.
        if (read == QLatin1String("campaigns")) {
            f.signInAs(QStringLiteral("enfermeria"));
            // Campaigns are seeded here and not with the records above, so in the other rows of
            // this read there are none.
            if (found)
                f.backend.api().vaccination().addDemoCampaigns();
            auto* screen = new VaccinationScreen(f.db.get());
            f.window->setRootPage(screen);
            // Both conditions are needed: a loading flag that is down may also mean that the read
            // has not begun, and the recorded request rules that out.
            QVERIFY(screentest::driveClock(f.clock, [&] {
                return !screen->isLoadingCampaigns() &&
                       !f.backend.requests("GET", "/vaccination-campaigns/").empty();
            }));
            Fixture::settle();
            section = shownCard(screen, QStringLiteral("Campañas Disponibles"));
        } else {
            auto* page = new NuevaNotaScreen(f.db.get());
            f.window->setRootPage(page);
            Fixture::settle();
            // The id goes into its own field and has its own search. A name is typed into the
            // matrícula field and uses the same search as a matrícula, so "card by name" also
            // checks that the screen tells the two apart.
            if (read == QLatin1String("card by id")) {
                page->qrField()->setText(QStringLiteral("2021101"));
                runTask(page->buscarCarnetId());
            } else {
                page->matriculaField()->setText(read == QLatin1String("card by name")
                                                    ? QStringLiteral("Lía Nube")
                                                    : QStringLiteral("2021101"));
                runTask(page->buscarNotasMatricula());
            }
            Fixture::settle();
            // Appointments belong to a section with its own loading state, so the finished search
            // does not prove that they have arrived. The card is looked up without a title because
            // the title itself varies, as in "Citas del Cloud (1)", and is part of what is
            // checked.
            if (read == QLatin1String("appointments")) {
                CitasCloudSection* citas = page->citasSection();
                QVERIFY(waitUntil([&] { return citas->read() && !citas->isLoading(); }));
                Fixture::settle();
                section = shownCard(citas, QString());
            } else {
                section = shownCard(page, QStringLiteral("Expediente y notas (NUBE)"));
            }
        }
        QVERIFY(section);
        QStringList texts = screentest::visibleTexts(section);
        // Some expected texts are the card's title and others are labels inside it, so the title
        // joins the list.
        texts << section->title();
        // The list is searched for a whole entry, not for a part of one: a label with extra words
        // around the expected text fails. The message prints everything the card showed.
        QVERIFY2(texts.contains(title), qPrintable(texts.join(" | ")));
        if (detail.isEmpty())
            return;
        QVERIFY2(texts.contains(detail), qPrintable(texts.join(" | ")));
        // The retry has to be in the same card as the failure, and visible there, not just
        // somewhere on the page.
        QAbstractButton* retry = screentest::button(section, QStringLiteral("Reintentar"));
        QVERIFY(retry && retry->isVisibleTo(section));
        // A read that failed is never shown as "none".
        static const QRegularExpression none(QStringLiteral("\\b(no hay|sin)\\b"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
        // The pattern takes whole words in either case, so "Sin notas en nube" would fail here
        // while a word like "sincronizar" passes. The title is in the list and is checked as well.
        for (const QString& t : texts)
            QVERIFY2(!none.match(t).hasMatch(), qPrintable(t));
    }
};

QTEST_MAIN(TestReadOutcomes)
#include "test_read_outcomes.moc"
