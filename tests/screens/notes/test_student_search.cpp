// Who a search of the notes workspace stands for: decided without widgets (the candidates a
// name, or part of one, finds among the local and the cloud cards, and whether one of them is
// used or the clinician is asked), then walked on the workspace against the stand-in's demo
// students: each way the page can change its student, what the page shows and where every
// record made from it lands.
#include "data/db_companions.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/student_search.h"
#include "screens/notes/workspace_fixture.h"
#include "screens/nueva_nota_screen.h"
#include "screens/screen_test_support.h"

#include <QLineEdit>
#include <QTest>

using Resolution = StudentSearch::Resolution;
using namespace shelltest;
using notestest::Landing;

namespace {
// "matrícula|name" per card.
QList<HealthRecord> localCards(const QStringList& cards) {
    QList<HealthRecord> out;
    for (const QString& c : cards) {
        // Each card text needs its bar, since parts[1] is read unchecked. Empty parts are kept by
        // split, so "|Tavio Runel" gives an empty matrícula and " |Tavio Runel" a blank one, which
        // the row on cards without matrícula relies on.
        const QStringList parts = c.split(QLatin1Char('|'));
        HealthRecord r;
        r.matricula = parts[0];
        r.nombreCompleto = parts[1];
        out << r;
    }
    return out;
}

// Same texts as localCards, but written under the keys of a cloud record and as UTF-8 std::string,
// so that accented names reach the search in the form the cloud side uses.
QList<CarnetData> cloudCards(const QStringList& cards) {
    QList<CarnetData> out;
    for (const QString& c : cards) {
        const QStringList parts = c.split(QLatin1Char('|'));
        CarnetData card;
        card["matricula"] = parts[0].toStdString();
        card["nombreCompleto"] = parts[1].toStdString();
        out << card;
    }
    return out;
}
} // namespace

// Two kinds of test share this class. decides, hints and studentLines call StudentSearch's static
// functions with plain values; walksDecideOneStudent drives a real workspace over the scripted
// backend, which init and cleanup build and tear down for each of its rows.
class TestStudentSearch : public QObject {
    Q_OBJECT
    Fixture f;
    // Null outside the walks: init fills it only for them, and cleanup uses it to know whether
    // there is anything to tear down. ws(), visible(), findCard() and onPage() must not be called
    // without it.
    std::unique_ptr<notestest::Workspace> w;

    NuevaNotaScreen* ws() const { return w->ws; }
    // Compares whole texts: "Nombre: Tavio" would not find "Nombre: Tavio Runel". A text in a
    // hides list must therefore be worded exactly as the page would show it, or its check passes
    // without proving anything.
    bool visible(const QString& text) const {
        return screentest::visibleTexts(w->ws).contains(text);
    }
    // Only starts the lookup and returns; the caller waits for its end, which lets a walk look at
    // the page while the request is still held.
    void findCard(const QString& id) {
        ws()->qrField()->setText(id);
        screentest::button(ws(), QStringLiteral("Buscar carnet"))->click();
    }
    // The student on the page, as "matrícula|name" ("" for none).
    QString onPage() const {
        // A student without a name comes out as "2029999|", so it stays distinct from no student
        // at all, which is the empty text.
        const auto s = ws()->student();
        return s ? s->matricula + QLatin1Char('|') + s->nombre.value_or(QString()) : QString();
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        // The workspace is built by the test function's name, so a new test that needs it must
        // start with "walk". init runs once per data row, hence no row sees the records or the
        // picks of another.
        if (!QByteArray(QTest::currentTestFunction()).startsWith("walk"))
            return;
        // The order counts: the test's state is started first, then the demo students are put in
        // the backend, and only then is the page opened, so its first requests already find them.
        f.startTest();
        f.backend.api().addDemoRecords();
        w = std::make_unique<notestest::Workspace>(f);
        w->open();
    }
    void cleanup() {
        // Without a workspace init never called startTest, so endTest is skipped as well.
        if (!w)
            return;
        // The workspace was built on the fixture, so it goes before the fixture's test ends. The
        // reset also leaves w null for the cleanup of a later test that builds none.
        w.reset();
        f.endTest();
    }

    void decides_data() {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("cloud");
        QTest::addColumn<bool>("cloudAnswered");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QString>("student");    // the matrícula used, for Student
        QTest::addColumn<QStringList>("listed"); // the matrículas offered, for Choose
        // Keeps the cells in the order of the columns above. The resolution travels as an int to
        // match its column, and query and student are read as UTF-8 so that accents survive.
        const auto row = [](const char* what, QStringList local, QStringList cloud, bool answered,
                            const char* query, Resolution resolution, const char* student,
                            QStringList listed) {
            QTest::newRow(what) << local << cloud << answered << QString::fromUtf8(query)
                                << int(resolution) << QString::fromUtf8(student) << listed;
        };
        // A whole match on the only local card isn't enough here: with the cloud silent, a
        // namesake there can't be ruled out, so even a single candidate has to be confirmed.
        row("cloud unreachable with one local namesake: asked", {"2021099|Tavio Runel"}, {}, false,
            "Tavio Runel", Resolution::Choose, "", {"2021099"});
        // Three cards but two students: 2021099 is on both sides and is listed once. Local
        // candidates come first, so the order is 2021099, then 2021001.
        row("two cloud namesakes and one local: asked", {"2021099|Tavio Runel"},
            {"2021001|Tavio Runel", "2021099|Tavio Runel"}, true, "Tavio Runel", Resolution::Choose,
            "", {"2021099", "2021001"});
        // The part may lie anywhere in the name, here its second word, and one candidate is used
        // without asking because the cloud did answer.
        row("part of a name, one student: found", {}, {"2021001|Tavio Runel"}, true, "runel",
            Resolution::Student, "2021001", {});
        row("part of a name, two students: asked", {"2021005|Tavio Sotil"}, {"2021001|Tavio Runel"},
            true, "TAVIO", Resolution::Choose, "", {"2021005", "2021001"});
        // A whole match gets no precedence: "Tavio Runel" is also part of "Tavio Runel Quiroga",
        // so both are offered, local card first.
        row("part beside a whole match: asked", {"2021077|Tavio Runel Quiroga"},
            {"2021001|Tavio Runel"}, true, "Tavio Runel", Resolution::Choose, "",
            {"2021077", "2021001"});
        // The query is trimmed, its inner blanks are reduced to one and case and accents are
        // dropped: "  anxel   BOREA " is compared as "anxel borea", which "Ánxel Bórea Sotil"
        // contains once folded the same way.
        row("accents, case and blanks folded", {"3030303|Ánxel Bórea Sotil"}, {}, true,
            "  anxel   BOREA ", Resolution::Student, "3030303", {});
        // The limit of the folding above: stripping every mark would turn "Peña" into "pena" and
        // find a different surname.
        row("ñ is a letter of its own", {"3030304|Lía Peña"}, {}, true, "Pena", Resolution::NoMatch,
            "", {});
        // The local matrícula has a trailing blank. It is trimmed before the cards are compared,
        // so the two make one student, and the matrícula used is "2021001" without the blank.
        row("one student, a local and a cloud card", {"2021001 |Tavio Runel"},
            {"2021001|Tavio Runel"}, true, "Tavio Runel", Resolution::Student, "2021001", {});
        row("no match", {"3030303|Lía Mar"}, {"2021001|Tavio Runel"}, true, "Nadie",
            Resolution::NoMatch, "", {});
        // Same cards and query as a plain miss, but an unanswered cloud makes it Unreadable:
        // nobody can say the student doesn't exist.
        row("no match, cloud unreachable", {"3030303|Lía Mar"}, {}, false, "Nadie",
            Resolution::Unreadable, "", {});
        // Both names match "Tavio", but one matrícula is a blank and the other is empty, and
        // records couldn't be filed under either.
        row("a card without matrícula is no candidate", {" |Tavio Runel"}, {"|Tavio Runel"}, true,
            "Tavio", Resolution::NoMatch, "", {});
    }
    void decides() {
        QFETCH(QStringList, local);
        QFETCH(QStringList, cloud);
        QFETCH(bool, cloudAnswered);
        QFETCH(QString, query);
        QFETCH(int, resolution);
        QFETCH(QString, student);
        QFETCH(QStringList, listed);
        // Two steps, as in a search: candidatesFor merges and filters the cards, and decide looks
        // only at the resulting list and at whether the cloud answered.
        const QList<StudentSearch::Candidate> candidates =
            StudentSearch::candidatesFor(query, localCards(local), cloudCards(cloud));
        const StudentSearch::Decision decision = StudentSearch::decide(candidates, cloudAnswered);
        QCOMPARE(int(decision.resolution), resolution);
        // The student column is empty in every row that isn't Student, so this also proves that
        // nobody is chosen when the clinician has to be asked or nothing was found.
        QCOMPARE(decision.chosen ? decision.chosen->matricula : QString(), student);
        // The listed column counts only for Choose. A Student row leaves it empty although its
        // candidate list holds the student found.
        if (decision.resolution == Resolution::Choose) {
            QStringList offered;
            for (const StudentSearch::Candidate& c : candidates)
                offered << c.matricula;
            QCOMPARE(offered, listed);
        }
    }

    // What the clinician is told when a text names no student.
    void hints_data() {
        // Part of the input, because Choose has two wordings: with the cloud answering, the list
        // is complete; without it, the clinician is told that the cloud couldn't be searched and
        // may use the matrícula instead.
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("cloudAnswered");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no match")
            << int(Resolution::NoMatch) << true
            << QStringLiteral(
                   "Ningún carnet coincide con «Tavio». Busca por matrícula o con otro nombre.");
        QTest::newRow("several")
            << int(Resolution::Choose) << true
            << QStringLiteral(
                   "Varios estudiantes coinciden con «Tavio»: elige a uno en la lista de la "
                   "búsqueda.");
        QTest::newRow("listed, cloud unreachable")
            << int(Resolution::Choose) << false
            << QStringLiteral("No se pudo buscar «Tavio» en la nube: elige al estudiante en la "
                              "lista de la búsqueda o busca por matrícula.");
        QTest::newRow("nothing, cloud unreachable")
            << int(Resolution::Unreadable) << false
            << QStringLiteral(
                   "No se pudo buscar «Tavio» en la nube. Reintenta o busca por matrícula.");
    }
    void hints() {
        QFETCH(int, resolution);
        QFETCH(bool, cloudAnswered);
        QFETCH(QString, hint);
        QCOMPARE(
            StudentSearch::hint(QStringLiteral("Tavio"), Resolution(resolution), cloudAnswered),
            hint);
    }

    // Each way the page changes its student, walked with the demo students: 2021001 and its
    // namesake 2021099 "Tavio Runel", 2021002 "Maira Quendel Ortiz" (card id QR2021002,
    // allergic to penicillin). At the end of each walk the page shows one student, or none,
    // and every record made from it (the note and its upload, a test result, the dental chart,
    // an appointment, the note's PDF) lands on that student; a walk also makes them all while
    // its search is still running, when nothing may be filed.
    void walksDecideOneStudent_data() {
        // A key the test branches on, not a label. Keys starting with "card id" or "foreground"
        // share a branch and differ by their ending; an unknown key ends in QFAIL.
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QString>("student"); // "matrícula|name" at the end; "" for none
        QTest::addColumn<QStringList>("shows");
        QTest::addColumn<QStringList>("hides");
        const QString tavio = QStringLiteral("Nombre: Tavio Runel");
        const QString list =
            QStringLiteral("Varios estudiantes coinciden con «Tavio Runel». Elige a quién "
                           "corresponde:");
        QTest::newRow("card id after a notes search, the field holding another matrícula")
            << "card id, field kept" << "2021002|Maira Quendel Ortiz"
            << QStringList{"Nombre: Maira Quendel Ortiz", "Alergias: Penicilina",
                           "Notas en nube · 2",
                           "Estudiante elegido: Maira Quendel Ortiz · Matrícula 2021002"}
            << QStringList{tavio};
        QTest::newRow("card id after a notes search, the field emptied")
            << "card id, field emptied" << "2021002|Maira Quendel Ortiz"
            << QStringList{"Nombre: Maira Quendel Ortiz", "Notas en nube · 2"}
            << QStringList{tavio};
        QTest::newRow("card id that finds no card after a notes search")
            << "card id, none"
            << ""
            << QStringList{"No hay carnet en la nube para este ID.",
                           "Busca a un estudiante por matrícula o nombre para ver su respaldo "
                           "local."}
            << QStringList{tavio, "Notas en nube · 2", "No hay carnet local para esta matrícula."};
        // The walk ends with no student: searching the name again drops the earlier pick of
        // 2021099 and offers the list anew, even though the text is the same.
        QTest::newRow("the same name again, slowly, after a pick")
            << "slow repeat" << "" << QStringList{list}
            << QStringList{"Estudiante elegido: Tavio Runel · Matrícula 2021099"};
        QTest::newRow("a reload after a save while the clinician's search is running")
            << "reload during a search" << "2021002|Maira Quendel Ortiz"
            << QStringList{"Nombre: Maira Quendel Ortiz"} << QStringList{tavio};
        QTest::newRow("the return to the foreground keeps a pick")
            << "foreground" << "2021099|Tavio Runel"
            << QStringList{"Estudiante elegido: Tavio Runel · Matrícula 2021099"}
            << QStringList{list};
        // With the lookup failing, the pick can't be confirmed by its name any more, so it is
        // dropped, and the composer gives the hint for an unreadable search in place of a student.
        QTest::newRow("the return to the foreground, the name no longer listing the pick")
            << "foreground, cloud down" << ""
            << QStringList{"Falta el estudiante: no se pudo buscar «Tavio Runel» en la nube. "
                           "Reintenta o busca por matrícula."}
            << QStringList{"Estudiante elegido: Tavio Runel · Matrícula 2021099"};
    }
    void walksDecideOneStudent() {
        QFETCH(QString, walk);
        QFETCH(QString, student);
        QFETCH(QStringList, shows);
        QFETCH(QStringList, hides);
        // While the clinician's search runs no one is decided and nothing is filed.
        auto nothingWhileSearching = [&](const QString& text) {
            QVERIFY(ws()->isDeciding());
            QCOMPARE(onPage(), QString());
            QCOMPARE(w->composerLine(),
                     QStringLiteral("Falta el estudiante: buscando ") + text + QStringLiteral("…"));
            QVERIFY(visible(QStringLiteral("Buscando al estudiante…")));
            // The records are attempted through the page while the request is held. A default
            // Landing means that none of them was filed anywhere.
            const Landing during = w->makeRecords(QStringLiteral("Durante la búsqueda."));
            QVERIFY2(during == Landing{}, qPrintable(notestest::describe(during)));
        };
        if (walk.startsWith(QLatin1String("card id"))) {
            w->search(QStringLiteral("2021001"));
            QCOMPARE(onPage(), QStringLiteral("2021001|Tavio Runel"));
            if (walk == QLatin1String("card id, field emptied")) {
                QLineEdit* field = ws()->matriculaField();
                field->selectAll();
                // A key press on the selected text, because setText wouldn't emit textEdited as a
                // user's typing does.
                QTest::keyClick(field, Qt::Key_Backspace);
                // Lets whatever the emptied field sets off run its course, so that the card search
                // starts from a quiet page.
                f.clock.advance(1s);
                Fixture::settle();
            }
            // Holds the next card request open, which makes the otherwise brief searching state
            // last until releaseHung.
            f.backend.scriptOnce("GET", "/carnet/*", ScriptedBehaviour::hung());
            findCard(walk == QLatin1String("card id, none") ? QStringLiteral("NADA")
                                                             : QStringLiteral("QR2021002"));
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            Fixture::settle();
            nothingWhileSearching(walk == QLatin1String("card id, none")
                                      ? QStringLiteral("el carnet con el ID «NADA»")
                                      : QStringLiteral("el carnet con el ID «QR2021002»"));
            f.backend.releaseHung();
            QVERIFY(waitUntil([&] { return !ws()->isLoading(); }, 20s));
            // A found card also rewrites the matrícula field: whether it still held 2021001 or was
            // emptied, it must read 2021002, or field and page would name different students.
            if (walk == QLatin1String("card id, none"))
                QVERIFY(w->composerLine().contains(QStringLiteral("ningún carnet tiene el ID «NADA»")));
            else
                QCOMPARE(ws()->matriculaField()->text(), QStringLiteral("2021002"));
        } else if (walk == QLatin1String("slow repeat")) {
            w->search(QStringLiteral("Tavio Runel"));
            w->pick(QStringLiteral("2021099"));
            QCOMPARE(onPage(), QStringLiteral("2021099|Tavio Runel"));
            f.backend.scriptOnce("GET", "/carnet/search", ScriptedBehaviour::hung());
            w->enterSearch(QStringLiteral("Tavio Runel"));
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            Fixture::settle();
            nothingWhileSearching(QStringLiteral("a «Tavio Runel»"));
            f.backend.releaseHung();
            QVERIFY(waitUntil([&] { return !ws()->isLoading(); }, 20s));
            QCOMPARE(ws()->candidates().size(), 2);
        } else if (walk == QLatin1String("reload during a search")) {
            w->search(QStringLiteral("2021001"));
            // The note's upload is held so that it ends in the middle of the next student's
            // search.
            f.backend.scriptOnce("POST", "/notas", ScriptedBehaviour::hung());
            w->fillNote(QStringLiteral("Nota de Tavio."));
            screentest::button(w->composer, QStringLiteral("Guardar nota"))->click();
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            f.backend.scriptOnce("GET", "/notas/2021002", ScriptedBehaviour::hung());
            w->enterSearch(QStringLiteral("2021002"));
            // Two requests are now held: the upload for 2021001 and the notes of 2021002.
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 2; }));
            // The save ends, and asks for the page to be read again, while the clinician's
            // search still runs: it goes on, and it decides.
            f.backend.releaseHung("POST", "/notas");
            QVERIFY(waitUntil([&] { return !w->composer->isSaving(); }, 20s));
            Fixture::settle();
            QVERIFY(ws()->isDeciding());
            QCOMPARE(onPage(), QString());
            // The note stays with the student it was written for, 2021001, and is marked as
            // synced, although the page had moved on before its upload ended.
            QCOMPARE(w->notes().size(), 1);
            QCOMPARE(w->notes()[0].matricula, QStringLiteral("2021001"));
            QVERIFY(w->notes()[0].synced);
            f.backend.releaseHung();
            QVERIFY(waitUntil([&] { return !ws()->isLoading(); }, 20s));
            // One request for the notes shows that the reload asked for by the save neither
            // restarted nor doubled the running search.
            QCOMPARE(f.backend.requests("GET", "/notas/2021002").size(), std::size_t(1));
            // Past the two seconds a second note waits for.
            f.clock.advance(3s);
        } else if (walk.startsWith(QLatin1String("foreground"))) {
            w->search(QStringLiteral("Tavio Runel"));
            w->pick(QStringLiteral("2021099"));
            // Counted before the return, so that a lookup made by the first search can't pass for
            // the new one.
            const std::size_t lookups = f.backend.requests("GET", "/carnet/search").size();
            if (walk == QLatin1String("foreground, cloud down"))
                f.backend.scriptAlways("GET", "/carnet/search", ScriptedBehaviour::dropped());
            ws()->onApplicationStateChanged(Qt::ApplicationInactive);
            ws()->onApplicationStateChanged(Qt::ApplicationActive);
            // Waits for the loading to begin before waiting for its end; otherwise the second wait
            // could pass at once, before the lookup had started.
            QVERIFY(waitUntil([&] { return ws()->isLoading(); }));
            QVERIFY(waitUntil([&] { return !ws()->isLoading(); }, 20s));
            // The name was looked up again.
            QVERIFY(f.backend.requests("GET", "/carnet/search").size() > lookups);
        } else {
            QFAIL(qPrintable(walk));
        }
        // The appointments load under a flag of their own, so the page's isLoading being false
        // doesn't cover them.
        QVERIFY(waitUntil([&] { return !ws()->citasSection()->isLoading(); }));
        Fixture::settle();

        // What the page shows: one student, or no one's cards, notes and appointments.
        QCOMPARE(onPage(), student);
        // "2021002|Maira Quendel Ortiz" splits into matrícula and name. For an empty student both
        // are empty, and the loops below then compare against an empty matrícula.
        const QString matricula = student.section(QLatin1Char('|'), 0, 0);
        const QString nombre = student.section(QLatin1Char('|'), 1);
        for (const QString& text : shows)
            QVERIFY2(visible(text), qPrintable(text + " | " +
                                               screentest::visibleTexts(ws()).join(" | ")));
        for (const QString& text : hides)
            QVERIFY2(!visible(text), qPrintable(text));
        if (ws()->cloudRecord() && !matricula.isEmpty())
            QCOMPARE(Json::memberText(*ws()->cloudRecord(), "matricula"), matricula);
        for (const NoteData& n : ws()->cloudNotes())
            QCOMPARE(Json::memberText(n, "matricula"), matricula);
        for (const Note& n : ws()->localNotes())
            QCOMPARE(n.matricula, matricula);
        QCOMPARE(ws()->citasSection()->matricula(), matricula);
        if (matricula.isEmpty()) {
            QVERIFY(ws()->cloudNotes().isEmpty());
            // Only the start is common to these walks: the reason after it differs, from an
            // unknown card id to a cloud that couldn't be searched.
            QVERIFY(w->composerLine().startsWith(QStringLiteral("Falta el estudiante: ")));
        } else {
            QCOMPARE(w->composerLine(), QStringLiteral("Estudiante: ") + nombre +
                                            QStringLiteral(" · Matrícula ") + matricula);
            QVERIFY(visible(QStringLiteral("Estudiante elegido: ") + nombre +
                            QStringLiteral(" · Matrícula ") + matricula));
        }

        // Where every record lands.
        const Landing landed = w->makeRecords();
        const Landing expected = Landing::on(matricula, nombre);
        QVERIFY2(landed == expected,
                 qPrintable(notestest::describe(landed) + " / " + notestest::describe(expected)));
    }

    void studentLines() {
        QCOMPARE(
            StudentSearch::studentLine({QStringLiteral("2021001"), QStringLiteral("Tavio Runel")}),
            QStringLiteral("Estudiante: Tavio Runel · Matrícula 2021001"));
        // Without a name the line falls back to the matrícula alone, in lower case and with no
        // separator.
        QCOMPARE(StudentSearch::studentLine({QStringLiteral("2029999"), std::nullopt}),
                 QStringLiteral("Estudiante: matrícula 2029999"));
    }
};

// Supplies a main with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestStudentSearch)
#include "test_student_search.moc"
