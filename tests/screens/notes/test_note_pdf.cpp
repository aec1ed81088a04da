/*
 * Checks the PDF made from a clinical note, from the reading of its body text to the saved or
 * printed page. The first tests call the NotePdf functions and compare the values returned; others
 * write a document into the fixture's folder and read its text and page data back through the test
 * helpers. The rest drive NotePdfActions, either directly or from the export sheet of a note tile
 * in NuevaNotaScreen. Hooks on FileChooser and PdfDocument answer in place of the dialogs and the
 * printer. They are static and their lambdas hold references to a test's locals, so they are
 * cleared after each test.
 */
#include "screens/notes/note_pdf.h"
#include "screens/notes/note_pdf_actions.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "screens/screen_test_support.h"
#include "screens/shell_fixture.h"
#include "support/file_tools.h"
#include "ui/file_chooser.h"
#include "ui/widgets/section_card.h"

#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <memory>
#include <QPrinter>
#include <QRegularExpression>

using namespace shelltest;
using SJson = StandinApi::Json;

namespace {
using testsupport::pdfInfo;
using testsupport::pdfText;
using testsupport::qpdfAccepts;

// Whether the text has a row "key   value" (the key column, then the value).
bool hasRow(const QString& text, const QString& key, const QString& value) {
    // The multiline option makes ^ and $ match at line ends inside the page text. At least two
    // whitespace characters must part key and value, so "Fecha     2026-03-09 08:05" is a row,
    // while the body line "Consulta: Primera vez" is not: a colon follows its key. Both texts are
    // escaped so that their dots and slashes match literally.
    const QRegularExpression re(QStringLiteral("^\\s*%1\\s{2,}%2\\s*$")
                                    .arg(QRegularExpression::escape(key),
                                         QRegularExpression::escape(value)),
                                QRegularExpression::MultilineOption);
    return re.match(text).hasMatch();
}

// The default date has a month, day, hour and minute of one digit, so a format that forgets the
// leading zeros shows up: it must read "2026-03-09 08:05". Passing nullopt for the clinician or
// the date gives a note without that value, which is different from an empty one.
Note localNote(const QString& cuerpo, std::optional<QString> tratante = QStringLiteral("Dra. Ruiz"),
               std::optional<QDateTime> createdAt = QDateTime(QDate(2026, 3, 9), QTime(8, 5))) {
    Note n;
    n.id = 1;
    n.matricula = QStringLiteral("2021001");
    n.departamento = QStringLiteral("Consultorio médico");
    n.tratante = std::move(tratante);
    n.cuerpo = cuerpo;
    n.createdAt = std::move(createdAt);
    return n;
}
} // namespace

// QtTest runs the private slots in the order they stand here, and a slot ending in _data fills the
// table for the test of the same name, which then runs once per row. The fixture is shared by the
// tests: startCase() and endCase() enclose the run, startTest() and endTest() each test or row.
class TestNotePdf : public QObject {
    Q_OBJECT
    Fixture f;

    // Takes the same page setup, paint function and title from NotePdf that a caller would
    // combine, but skips the file dialog. Calls with the same name give the same path, so a test
    // that needs several documents side by side must name them.
    QString write(const NotePdfContent& content, const QString& name = QStringLiteral("n.pdf")) {
        const QString path = f.dir->filePath(name);
        const PdfOutcome out = PdfDocument::write(path, NotePdf::pageSetup(),
                                                  NotePdf::paintFunction(content),
                                                  NotePdf::title(content));
        // QVERIFY2 leaves its function with a bare return, which does not compile in one that
        // returns a QString, hence the lambda. A failure is recorded, but it ends just the lambda:
        // the path is still returned and the caller goes on.
        [&] { QVERIFY2(out.ok(), qPrintable(out.error)); }();
        return path;
    }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() { f.startTest(); }
    void cleanup() {
        // QtTest calls cleanup() after a test that failed halfway too, so a hook is removed even
        // when its test returned early. Left set, it would reach for locals that no longer exist
        // when the next test opens a dialog.
        FileChooser::setHook({});
        PdfDocument::setPrintHook({});
        PdfDocument::setSaveHook({});
        f.endTest();
    }

    // Unbroken texts longer than a line (80 letters, nowhere to break) in the note's name
    // fields wrap inside the page: the matrícula searched, the department, who treated.
    void longUnbrokenNamesStayInsideThePage() {
        // The content is filled by hand rather than through fromLocal(), so the diagnosis and the
        // consultation can be long as well without a body that holds them. A different letter per
        // field tells from the failure message which one ran out.
        NotePdfContent content;
        content.matricula = QString(80, QLatin1Char('8'));
        content.departamento = QString(80, QLatin1Char('D'));
        content.tratante = QString(80, QLatin1Char('W'));
        content.fecha = QStringLiteral("2026-03-10 09:00");
        content.cuerpo = QString(80, QLatin1Char('C'));
        content.dx = QString(80, QLatin1Char('X'));
        content.tc = QString(80, QLatin1Char('T'));
        const QString path = write(content);
        // The 36 is in points, half an inch, and equals the page margins that the print test below
        // expects on the four sides. The words found outside come back as a list, so an empty one
        // is a pass.
        const QStringList outside = testsupport::wordsOutsideMargins(path, 36);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    // A null QString in the dx or tc column means that no value is expected, an empty one that the
    // value is there but blank. The "blank diagnosis" row relies on this: the literal "" becomes
    // an empty QString that is not null.
    void readsDiagnosisAndConsultation_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("dx");  // null: none
        QTest::addColumn<QString>("tc");
        QTest::newRow("both") << "Diagnóstico:  Faringitis \nConsulta: Primera vez \n\nTexto"
                              << "Faringitis" << "Primera vez";
        QTest::newRow("capitals") << "DIAGNÓSTICO: Gastritis\nCONSULTA: Subsecuente\n\nX"
                                  << "Gastritis" << "Subsecuente";
        // A consultation is not read when it opens the body without a diagnosis line before it:
        // both values stay unset, and the line remains plain body text, as
        // rowsOnlyForWhatTheNoteHas() checks on the page.
        QTest::newRow("consultation first") << "Consulta: Primera vez\n\nAcude a orientación.\n"
                                            << QString() << QString();
        QTest::newRow("blank diagnosis") << "Diagnóstico: \nConsulta: Primera vez\n" << ""
                                         << "Primera vez";
        QTest::newRow("one line") << "Diagnóstico: Gripe" << "Gripe" << QString();
        QTest::newRow("empty") << "" << QString() << QString();
    }
    void readsDiagnosisAndConsultation() {
        QFETCH(QString, body);
        QFETCH(QString, dx);
        QFETCH(QString, tc);
        const NotePdf::DxConsulta read = NotePdf::extractDxConsulta(body);
        // Presence and value are compared apart because QString treats null and empty as equal:
        // value_or(QString()) alone would pass for a blank diagnosis read as a missing one.
        QCOMPARE(read.dx.has_value(), !dx.isNull());
        QCOMPARE(read.dx.value_or(QString()), dx.isNull() ? QString() : dx);
        QCOMPARE(read.tc.has_value(), !tc.isNull());
        QCOMPARE(read.tc.value_or(QString()), tc.isNull() ? QString() : tc);
    }

    // The paths expected are what follows the dash, trimmed at both ends but with inner spaces
    // kept: "- /a/2 y.png" gives "/a/2 y.png" and "  - /a/b.pdf  " gives "/a/b.pdf". Lines without
    // a dash, such as "fin", add nothing.
    void readsAttachments_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("none") << "Consulta: X\n\nTexto\n" << QStringList();
        QTest::newRow("two") << "Consulta: X\n\nTexto\n\nAdjuntos:\n- /a/1_x.pdf\n- /a/2 y.png\n"
                             << QStringList{"/a/1_x.pdf", "/a/2 y.png"};
        QTest::newRow("a dash line of the text above does not count")
            << "Consulta: X\n\n- uno\n\nAdjuntos:\n  - /a/b.pdf  \nfin\n"
            << QStringList{"/a/b.pdf"};
        QTest::newRow("the very first line is not the list") << "Adjuntos:\n- /a/b.pdf\n"
                                                             << QStringList();
    }
    void readsAttachments() {
        QFETCH(QString, body);
        QFETCH(QStringList, paths);
        QCOMPARE(NotePdf::extractAdjuntos(body), paths);
    }

    void valuesOfLocalAndCloudNotes() {
        // The note itself carries 2021001, yet the content must show the second argument: the
        // matrícula printed is the one handed in by the caller, not the one stored in the note. A
        // missing date becomes "-", while a missing clinician stays unset.
        const NotePdfContent local = NotePdf::fromLocal(
            localNote(QStringLiteral("Consulta: X\n"), std::nullopt, std::nullopt),
            QStringLiteral("Tavio"));
        QCOMPARE(local.matricula, QStringLiteral("Tavio"));
        QVERIFY(!local.tratante);
        QCOMPARE(local.fecha, QStringLiteral("-"));
        const NotePdfContent dated =
            NotePdf::fromLocal(localNote(QStringLiteral("x")), QStringLiteral("2021001"));
        QCOMPARE(dated.fecha, QStringLiteral("2026-03-09 08:05"));
        QCOMPARE(dated.tratante, std::optional<QString>(QStringLiteral("Dra. Ruiz")));

        // The cloud note lacks a department and a clinician. The first becomes "-", the second an
        // empty string that is set, unlike the unset one of a local note. The difference reaches
        // the page: unset prints as N/A, empty leaves the value blank.
        const NotePdfContent cloud = NotePdf::fromCloud(
            NoteData{{"cuerpo", "Diagnóstico: Gripe\n"}, {"createdAt", "2026-01-02T10:00:00Z"}},
            QStringLiteral("2021001"));
        QCOMPARE(cloud.departamento, QStringLiteral("-"));
        QCOMPARE(cloud.tratante, std::optional<QString>(QString()));
        // As the backend gave it.
        QCOMPARE(cloud.fecha, QStringLiteral("2026-01-02T10:00:00Z"));
        QCOMPARE(cloud.dx, std::optional<QString>(QStringLiteral("Gripe")));
    }

    // The name column is the plain joining of both values, the safe column the same with the unfit
    // characters replaced one for one by an underscore. Dots, spaces and accents stay:
    // "../../etc/x" has three slashes and becomes ".._.._etc_x", a single file name that can no
    // longer lead to another folder.
    void fileNames_data() {
        QTest::addColumn<QString>("matricula");
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("ordinary") << "2021001" << "Consultorio médico"
                                  << "nota_2021001_Consultorio médico.pdf"
                                  << "nota_2021001_Consultorio médico.pdf";
        QTest::newRow("a slash in the department")
            << "2021001" << "Nutrición/Deporte" << "nota_2021001_Nutrición/Deporte.pdf"
            << "nota_2021001_Nutrición_Deporte.pdf";
        QTest::newRow("a path typed in the search")
            << "../../etc/x" << "Otra" << "nota_../../etc/x_Otra.pdf" << "nota_.._.._etc_x_Otra.pdf";
        QTest::newRow("Windows characters") << "a:b" << "c\\d*" << "nota_a:b_c\\d*.pdf"
                                            << "nota_a_b_c_d_.pdf";
    }
    void fileNames() {
        QFETCH(QString, matricula);
        QFETCH(QString, departamento);
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(NotePdf::fileName(matricula, departamento), name);
        QCOMPARE(NotePdf::safeFileName(matricula, departamento), safe);
    }

    void aLongNoteRunsOnLetterPagesWithTheClosingLineOnce() {
        // The diagnosis comes first and the consultation right after it, the order in which
        // extractDxConsulta() finds both. The 300 numbered lines are there to overflow one page,
        // and the attachment list closes the body so that it lands just before the closing line.
        QStringList lines{QStringLiteral("Diagnóstico: Ansiedad"),
                          QStringLiteral("Consulta: Primera vez"), QString()};
        for (int i = 1; i <= 300; ++i)
            lines << QStringLiteral("Línea %1 de la evolución: niño con fiebre, acción útil.").arg(i);
        lines << QString() << QStringLiteral("Adjuntos:") << QStringLiteral("- /tmp/a/1_análisis.pdf")
              << QString();
        const QString body = lines.join(QLatin1Char('\n'));
        // Made without a clinician, which for a local note must print as N/A in the row checked
        // below.
        const QString path =
            write(NotePdf::fromLocal(localNote(body, std::nullopt), QStringLiteral("2021001")));
        QVERIFY(qpdfAccepts(path));
        // Letter paper is 8.5 by 11 inches; at 72 points an inch that is 612 by 792.
        QVERIFY(pdfInfo(path, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")));
        QVERIFY(pdfInfo(path, QStringLiteral("Pages")).toInt() >= 2);
        const QString text = pdfText(path);
        // Counted over the text of the whole document, so a heading or closing line repeated on
        // the second page would make the count 2 or more.
        QCOMPARE(text.count(QStringLiteral("Generado por ZINTRA Ruzudev")), 1);
        QCOMPARE(text.count(QStringLiteral("ZINTRA Ruzudev – Nota clínica")), 1);
        // The closing line is on the last page, after the attachments.
        const int pages = pdfInfo(path, QStringLiteral("Pages")).toInt();
        const QString last = pdfText(path, pages);
        QVERIFY(last.contains(QStringLiteral("Generado por ZINTRA Ruzudev")));
        QVERIFY(text.indexOf(QStringLiteral("/tmp/a/1_análisis.pdf")) <
                text.indexOf(QStringLiteral("Generado por")));
        QVERIFY(hasRow(text, QStringLiteral("Matrícula"), QStringLiteral("2021001")));
        QVERIFY(hasRow(text, QStringLiteral("Tratante"), QStringLiteral("N/A")));
        QVERIFY(hasRow(text, QStringLiteral("Fecha"), QStringLiteral("2026-03-09 08:05")));
        QVERIFY(hasRow(text, QStringLiteral("Diagnóstico"), QStringLiteral("Ansiedad")));
        QVERIFY(hasRow(text, QStringLiteral("Consulta"), QStringLiteral("Primera vez")));
        // The first and the last numbered line stand for the body between them, to show that
        // nothing is cut at either end. The attachment written with a dash in the body must come
        // out with a bullet.
        for (const char* t : {"Consultorio médico", "Cuerpo", "Adjuntos",
                              "Línea 1 de la evolución: niño con fiebre, acción útil.",
                              "Línea 300 de la evolución", "• /tmp/a/1_análisis.pdf"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), t);
        // No running header or footer: no page numbers.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("P[áa]gina|\\b1 de \\d|\\b1/\\d"))));
    }

    // Whatever the length of the body, "Adjuntos" never ends a page without its first file.
    void sectionTitlesStayWithTheirFirstLine() {
        int broken = 0;
        // Seventeen body lengths, 36 to 52 lines, each pushing the attachments title one line
        // further down, so that the page end is met at different places around it. One length
        // alone could pass merely because the title happened to fall mid-page.
        for (int count = 36; count <= 52; ++count) {
            QStringList lines;
            for (int i = 1; i <= count; ++i)
                lines << QStringLiteral("Línea %1 de la evolución.").arg(i);
            lines << QString() << QStringLiteral("Adjuntos:") << QStringLiteral("- /tmp/a/1.pdf");
            const QString path =
                write(NotePdf::fromLocal(localNote(lines.join(QLatin1Char('\n'))),
                                         QStringLiteral("2021001")),
                      QStringLiteral("n%1.pdf").arg(count));
            const int pages = pdfInfo(path, QStringLiteral("Pages")).toInt();
            // The last page is left out, since no page follows that could take a title's first
            // line. A document of one page is therefore not looked at.
            for (int page = 1; page < pages; ++page) {
                QStringList text = pdfText(path, page).split(QLatin1Char('\n'));
                // Blank lines at the end of the extracted page would hide a title left there, so
                // they are dropped until the last line with text remains. The emptiness check
                // comes first because last() must not be called on an empty list.
                while (!text.isEmpty() && text.last().trimmed().isEmpty())
                    text.removeLast();
                if (!text.isEmpty() && (text.last().trimmed() == QStringLiteral("Adjuntos") ||
                                        text.last().trimmed() == QStringLiteral("Cuerpo"))) {
                    // The case is logged and counted instead of failing at once, so one run names
                    // the lengths and pages that break before the final comparison fails.
                    qWarning("%d lines: page %d ends with %s", count, page,
                             qPrintable(text.last().trimmed()));
                    ++broken;
                }
            }
        }
        QCOMPARE(broken, 0);
    }

    void rowsOnlyForWhatTheNoteHas() {
        // The body opens with its consultation and has no diagnosis, so neither is extracted. The
        // consultation must then appear as written, colon included, in the body and not as a row
        // of the table.
        const QString path = write(NotePdf::fromCloud(
            NoteData{{"departamento", "Atención estudiantil"},
                     {"cuerpo", "Consulta: Primera vez\n\nAcude a orientación.\n"},
                     {"createdAt", "2026-01-02T10:00:00"}},
            QStringLiteral("2021001")));
        const QString text = pdfText(path);
        QVERIFY(text.contains(QStringLiteral("Consulta: Primera vez")));
        QVERIFY(!hasRow(text, QStringLiteral("Consulta"), QStringLiteral("Primera vez")));
        QVERIFY(!text.contains(QStringLiteral("Diagnóstico")));
        // Anchored to a whole line: the section title standing alone is what must be missing,
        // whatever words the body uses.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("^\\s*Adjuntos\\s*$"),
                                                  QRegularExpression::MultilineOption)));
        QVERIFY(hasRow(text, QStringLiteral("Fecha"), QStringLiteral("2026-01-02T10:00:00")));
        // An absent clinician of a cloud note prints as an empty value.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("^\\s*Tratante\\s*$"),
                                                 QRegularExpression::MultilineOption)));
    }

    // --- From the workspace

    void exportsTheNoteAtTheChosenPath() {
        runTask(f.db->insertNote(NotesCompanion::insert(
            QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
            QStringLiteral("Diagnóstico: Migraña\nConsulta: Primera vez\n\nReposo.\n"),
            QStringLiteral("Dr. Local"), kStart)));
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        page->matriculaField()->setText(QStringLiteral("2021001"));
        runTask(page->buscarNotasMatricula());
        Fixture::settle();
        // The kind starts as OpenFiles, which is not the one expected, so the later comparison
        // with SaveFile also proves that the hook was called.
        QString suggested;
        FileChooser::Kind asked = FileChooser::Kind::OpenFiles;
        const QString target = f.dir->filePath(QStringLiteral("exportada.pdf"));
        FileChooser::setHook([&](FileChooser::Kind kind, const FileChooser::Options& o) {
            suggested = o.suggestedName;
            asked = kind;
            return FileChooser::Result::chosen({target});
        });
        // The recorder is taken before the export starts, so the message about the saved file
        // cannot come and go unseen.
        auto snacks = f.recordSnacks();
        // The tile is clicked open first, as its export button is looked for among the visible
        // ones. isVisibleTo(page) asks about visibility within the page, so buttons that are
        // present but hidden are passed over.
        for (SectionCard* card : page->findChildren<SectionCard*>())
            if (card->title() == QStringLiteral("Respaldo LOCAL"))
                card->findChildren<NoteTileHeader*>().first()->click();
        QAbstractButton* exportButton = nullptr;
        for (QAbstractButton* b : screentest::buttons(page, QStringLiteral("Exportar / Imprimir")))
            if (b->isVisibleTo(page))
                exportButton = b;
        QVERIFY(exportButton);
        exportButton->click();
        QDialog* sheet = screentest::dialogTitled(QStringLiteral("Exportar / Imprimir"));
        QVERIFY(sheet);
        QVERIFY(screentest::button(sheet, QStringLiteral("Imprimir")));
        screentest::button(sheet, QStringLiteral("Exportar PDF"))->click();
        // The export may finish after the click has returned, so the file and then the message are
        // waited for rather than checked at once.
        QVERIFY(waitUntil([&] { return QFile::exists(target); }));
        QVERIFY(waitUntil([&] { return snacks->contains(QStringLiteral("PDF guardado: exportada.pdf")); }));
        QCOMPARE(asked, FileChooser::Kind::SaveFile);
        QCOMPARE(suggested, QStringLiteral("nota_2021001_Consultorio médico.pdf"));
        QVERIFY(qpdfAccepts(target));
        const QString text = pdfText(target);
        QVERIFY(hasRow(text, QStringLiteral("Tratante"), QStringLiteral("Dr. Local")));
        QVERIFY(hasRow(text, QStringLiteral("Diagnóstico"), QStringLiteral("Migraña")));
        QVERIFY(hasRow(text, QStringLiteral("Fecha"), QStringLiteral("2026-03-10 09:00")));
    }

    // A tile acts on its own note's student: its export sheet opened, then another student
    // searched (the page no longer shows 2021001 while that search reads), a local and a cloud
    // note of 2021001 are filed and printed as 2021001's.
    void aTileExportedDuringAnotherSearchKeepsItsStudent() {
        runTask(f.db->insertNote(
            NotesCompanion::insert(QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                                   QStringLiteral("Consulta: Primera vez\n\nLocal."),
                                   QStringLiteral("Dr. Local"), kStart)));
        f.backend.api().seedNote(SJson{{"matricula", "2021001"},
                                       {"departamento", "Consultorio de Nutrición"},
                                       {"cuerpo", "Nube."},
                                       {"tratante", "Dra. Nube"},
                                       {"createdAt", "2026-01-02T10:00:00"}});
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        QStringList suggested;
        QStringList written;
        // The number in the file name is the length of the list before the new path is added, so
        // the two exports write tile0.pdf and tile1.pdf and neither replaces the other.
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options& o) {
            suggested << o.suggestedName;
            written << f.dir->filePath(QStringLiteral("tile%1.pdf").arg(written.size()));
            return FileChooser::Result::chosen({written.last()});
        });
        // Counts the exports asked for, so that the wait below can tell this round's file from the
        // one of the round before.
        qsizetype exported = 0;
        // Each note exported while another student (one not read before) is being searched.
        for (const auto& [title, other] :
             {std::pair(QStringLiteral("Respaldo LOCAL"), std::string("2021002")),
              std::pair(QStringLiteral("Expediente y notas (NUBE)"), std::string("2021003"))}) {
            // The page is on another student at the end of a round, so 2021001 is searched again
            // at the start of each to bring its notes back.
            page->matriculaField()->setText(QStringLiteral("2021001"));
            runTask(page->buscarNotasMatricula());
            Fixture::settle();
            SectionCard* shown = nullptr;
            for (SectionCard* card : page->findChildren<SectionCard*>())
                if (card->title() == title && card->isVisibleTo(page))
                    shown = card;
            QVERIFY(shown);
            // The tiles shown (those of the cards before are hidden until they are deleted).
            NoteTileHeader* tile = nullptr;
            for (NoteTileHeader* t : shown->findChildren<NoteTileHeader*>())
                if (!tile && t->isVisibleTo(shown))
                    tile = t;
            QVERIFY(tile);
            tile->click();
            QAbstractButton* exportButton = nullptr;
            for (QAbstractButton* b :
                 screentest::buttons(shown, QStringLiteral("Exportar / Imprimir")))
                if (b->isVisibleTo(shown))
                    exportButton = b;
            QVERIFY(exportButton);
            exportButton->click();
            QDialog* sheet = f.waitDialog(QStringLiteral("Exportar / Imprimir"));
            QVERIFY(sheet);
            // The next student's notes are held until the export is done.
            f.backend.scriptOnce("GET", "/notas/" + other, ScriptedBehaviour::hung());
            page->matriculaField()->setText(QString::fromStdString(other));
            // The task is kept and not run to its end here: the search has started, its request
            // hangs, and the page stays in the loading state while the sheet of the earlier note
            // is still open.
            auto inFlight = page->buscarNotasMatricula();
            QVERIFY(page->isLoading());
            Fixture::settle();
            // The page has already dropped the notes of 2021001, so an export that read them from
            // the page now, rather than from what the tile kept, would have nothing right to
            // print.
            QVERIFY(page->localNotes().isEmpty() && page->cloudNotes().isEmpty());
            screentest::button(sheet, QStringLiteral("Exportar PDF"))->click();
            ++exported;
            // The size is compared first: it makes sure that the list is not empty before last()
            // is called, and that last() is this round's path and not the previous file, which
            // already exists.
            QVERIFY(waitUntil(
                [&] { return written.size() == exported && QFile::exists(written.last()); }));
            QVERIFY(waitUntil([&] { return !f.openDialog(); }));
            // Still loading after the file is written and the sheet is gone: this proves that the
            // export ran its whole course during the search.
            QVERIFY(page->isLoading());
            // The held reply must be released before the search is waited for, as the task cannot
            // finish while its request hangs.
            f.backend.releaseHung();
            runTask(std::move(inFlight));
            QCOMPARE(page->studentMatricula(), QString::fromStdString(other));
        }
        // Both names carry 2021001 although the field held 2021002 and then 2021003 when the files
        // were asked for.
        QCOMPARE(suggested,
                 QStringList({QStringLiteral("nota_2021001_Consultorio médico.pdf"),
                              QStringLiteral("nota_2021001_Consultorio de Nutrición.pdf")}));
        for (const QString& path : written) {
            const QString text = pdfText(path);
            QVERIFY2(hasRow(text, QStringLiteral("Matrícula"), QStringLiteral("2021001")),
                     qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("2021002")));
            QVERIFY(!text.contains(QStringLiteral("2021003")));
        }
    }

    void aFailedWriteIsShownAndLeavesNoFile() {
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        // A folder in place of the file: nothing can be written there.
        const QString target = f.dir->filePath(QStringLiteral("ocupado.pdf"));
        QVERIFY(QDir().mkpath(target));
        // Neither of the parent folders exists, so opening the file fails; the check at the end
        // also shows that the folders and the file are not made on the way.
        const QString missing = f.dir->filePath(QStringLiteral("no/existe/nota.pdf"));
        for (const QString& path : {target, missing}) {
            // The hook refers to the loop's path, which lasts for one round; it is set anew in the
            // next round and replaced after the loop, before it could be used with a path that is
            // gone.
            FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
                return FileChooser::Result::chosen({path});
            });
            // A new recorder in each round keeps the failure message of the first path from
            // passing for that of the second.
            auto snacks = f.recordSnacks();
            runTask(NotePdfActions::sharePdf(
                page, NotePdf::fromLocal(localNote(QStringLiteral("x")), QStringLiteral("1"))));
            QVERIFY(waitUntil([&] {
                return !snacks->filter(QStringLiteral("No se pudo guardar el PDF: ")).isEmpty();
            }));
            f.window->snackHost()->dismissAll();
        }
        // A full disk: the bar says so, with the system's words once, as its detail.
        PdfDocument::setSaveHook(
            [](const QString&) { return std::make_unique<QFile>(QStringLiteral("/dev/full")); });
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::chosen({f.dir->filePath(QStringLiteral("lleno.pdf"))});
        });
        auto snacks = f.recordSnacks();
        runTask(NotePdfActions::sharePdf(
            page, NotePdf::fromLocal(localNote(QStringLiteral("x")), QStringLiteral("1"))));
        PdfDocument::setSaveHook({});
        QVERIFY(waitUntil([&] { return !snacks->filter(QStringLiteral("espacio")).isEmpty(); }));
        const QString shown = snacks->filter(QStringLiteral("espacio")).first();
        QVERIFY2(shown.startsWith(QStringLiteral("No se pudo guardar el PDF: No hay espacio en el "
                                                 "disco para guardar el archivo lleno.pdf.")),
                 qPrintable(shown));
        QVERIFY2(shown.count(QStringLiteral("Detalle")) == 1, qPrintable(shown));
        // The folder that stood in the way must survive the failed save. In the listing,
        // QDir::Files leaves folders out, so ocupado.pdf does not count and zero means that no
        // partly written PDF was left behind.
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDir(f.dir->path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 0);
    }

    void cancellingTheSaveDoesNothing() {
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        FileChooser::setHook(
            [](FileChooser::Kind, const FileChooser::Options&) { return FileChooser::Result::cancelled(); });
        auto snacks = f.recordSnacks();
        runTask(NotePdfActions::sharePdf(
            page, NotePdf::fromLocal(localNote(QStringLiteral("x")), QStringLiteral("1"))));
        // Pending events are let through before the check, so that a message shown late would
        // still be caught.
        Fixture::settle();
        QVERIFY(snacks->isEmpty());
    }

    void printsWithTheSamePaintCode() {
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        const QString printed = f.dir->filePath(QStringLiteral("impresa.pdf"));
        QString jobName;
        QPageLayout layout;
        // The job name and the layout are read as the application set them, before the printer is
        // switched to PDF output. From there the usual print path paints into a file, which can be
        // read back like an exported one.
        PdfDocument::setPrintHook([&](QPrinter& printer) {
            jobName = printer.docName();
            layout = printer.pageLayout();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        });
        const NotePdfContent content = NotePdf::fromCloud(
            NoteData{{"departamento", "Consultorio de Nutrición"}, {"tratante", "Nutrióloga"},
                     {"cuerpo", "Consulta: Primera vez\n\nPlan de alimentación.\n"}},
            QStringLiteral("2021002"));
        // The returned task stays open along with the sheet, so it is held while the button is
        // clicked and only then run to its end; the values from the hook are compared after that.
        auto actions = NotePdfActions::showPdfActions(page, content);
        QDialog* sheet = screentest::dialogTitled(QStringLiteral("Exportar / Imprimir"));
        QVERIFY(sheet);
        screentest::button(sheet, QStringLiteral("Imprimir"))->click();
        runTask(std::move(actions));
        QCOMPARE(jobName, QStringLiteral("nota_2021002_Consultorio de Nutrición.pdf"));
        QCOMPARE(layout.pageSize().id(), QPageSize::Letter);
        // Half an inch on each side, the same 36 points that the test of long names measures
        // against.
        QCOMPARE(layout.margins(QPageLayout::Point), QMarginsF(36, 36, 36, 36));
        QVERIFY(qpdfAccepts(printed));
        const QString text = pdfText(printed);
        QVERIFY(hasRow(text, QStringLiteral("Tratante"), QStringLiteral("Nutrióloga")));
        QVERIFY(text.contains(QStringLiteral("Plan de alimentación.")));
        QCOMPARE(text.count(QStringLiteral("Generado por ZINTRA Ruzudev")), 1);
    }

    void closingTheSheetDoesNothing() {
        auto* page = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(page);
        Fixture::settle();
        bool asked = false;
        // The hook records that it was called and answers with a cancel, so even a wrong call
        // would write no file and the flag alone decides the test.
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
            asked = true;
            return FileChooser::Result::cancelled();
        });
        auto actions = NotePdfActions::showPdfActions(
            page, NotePdf::fromLocal(localNote(QStringLiteral("x")), QStringLiteral("1")));
        QDialog* sheet = screentest::dialogTitled(QStringLiteral("Exportar / Imprimir"));
        QVERIFY(sheet);
        sheet->reject();
        // Run to the end before the flag is read, since a save dialog asked for after the sheet
        // closed would otherwise be missed. It also shows that the task finishes when the sheet is
        // rejected.
        runTask(std::move(actions));
        QVERIFY(!asked);
    }
};

// The test class is defined in a .cpp file, so the code moc generates for Q_OBJECT has to be
// included below it; without it the slots would not be known and the program would not link.
QTEST_MAIN(TestNotePdf)
#include "test_note_pdf.moc"
