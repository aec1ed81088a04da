/*
 * Checks how free text becomes a single file or folder name, and how such names are shortened,
 * joined to a base folder or refused. Each slot has a partner ending in _data: Qt Test runs the
 * partner first to fill a table, then runs the slot once per row, where QFETCH reads the columns
 * by name. Two policies are kept apart: component, componentKeepingExtension and join repair the
 * text, whereas isComponent and matriculaFolder take it as it is or reject it. No state passes
 * from row to row.
 */
#include "platform/safe_path.h"

#include <QDir>
#include <QtTest>

class TestSafePath : public QObject {
    Q_OBJECT
private slots:
    // A forbidden character is replaced one for one, so the length is kept: the seven signs after
    // the C in the Windows row give seven underscores. The exceptions are empty text, which
    // becomes one underscore, a device name, which gains one in front, and text over the limit.
    void givesOneHarmlessComponent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("component");
        QTest::newRow("empty") << QString() << QStringLiteral("_");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("_");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b");
        // Leading dots may stay once the separator is gone: ".._x" is an ordinary name, while ".."
        // alone has both dots replaced.
        QTest::newRow("backslash parent") << QStringLiteral("..\\x") << QStringLiteral(".._x");
        QTest::newRow("slash parent") << QStringLiteral("../../etc") << QStringLiteral(".._.._etc");
        // 0x7F counts as a control character just like those below 0x20, so newline, tab, 0x01 and
        // 0x7F give four underscores.
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\x01\x7f") << QStringLiteral("a_b_c__");
        QTest::newRow("Windows-forbidden")
            << QStringLiteral("C:*?\"<>|") << QStringLiteral("C_______");
        // Windows drops dots and blanks at the end of a name, so both are replaced; otherwise two
        // different texts could mean the same file there.
        QTest::newRow("trailing dot and blank")
            << QStringLiteral("informe. ") << QStringLiteral("informe__");
        // Windows reserves its device names whatever the case and also with an extension, so the
        // underscore goes in front of the whole name.
        QTest::newRow("device name") << QStringLiteral("con.txt") << QStringLiteral("_con.txt");
        // U+202E makes the text after it display reversed: "fdp.exe" would be shown as "exe.pdf".
        QTest::newRow("right-to-left override")
            << QString(QChar(0x202E)) + "fdp.exe" << QStringLiteral("_fdp.exe");
        QTest::newRow("matrícula unchanged")
            << QStringLiteral("2021001") << QStringLiteral("2021001");
        QTest::newRow("name unchanged")
            << QStringLiteral("Tavio Núñez") << QStringLiteral("Tavio Núñez");
        QTest::newRow("file name unchanged")
            << QStringLiteral("nota_1.pdf") << QStringLiteral("nota_1.pdf");
        QTest::newRow("long text is cut")
            << QString(200, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
    }
    void givesOneHarmlessComponent() {
        QFETCH(QString, text);
        QFETCH(QString, component);
        QCOMPARE(SafePath::component(text), component);
    }

    // The last two rows pin the limit from both sides: 80 characters pass and 81 fail, the same 80
    // at which component cuts.
    void acceptsOnlyWhatIsAlreadyOneComponent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("matrícula") << QStringLiteral("2021001") << true;
        QTest::newRow("accented name") << QStringLiteral("Tavio Núñez") << true;
        QTest::newRow("file name") << QStringLiteral("nota_1.pdf") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("trailing dot") << QStringLiteral("2021001.") << false;
        QTest::newRow("trailing blank") << QStringLiteral("2021001 ") << false;
        QTest::newRow("device name") << QStringLiteral("NUL") << false;
        QTest::newRow("newline") << QStringLiteral("20\n21") << false;
        QTest::newRow("too long") << QString(81, QLatin1Char('1')) << false;
        QTest::newRow("longest") << QString(80, QLatin1Char('1')) << true;
    }
    void acceptsOnlyWhatIsAlreadyOneComponent() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(SafePath::isComponent(text), accepted);
    }

    // Two limits hold at once and the tighter one decides: maxLength counts UTF-16 units, maxBytes
    // counts UTF-8 bytes. Rows with 255 bytes leave the decision to the length. The extension is
    // reserved first and the stem gets what remains.
    void shortensKeepingTheExtension_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("fits") << QStringLiteral("informe.pdf") << 40
                              << QStringLiteral("informe.pdf") << 255;
        // 12 less 4 for ".pdf" leaves 8 for the stem, "informe " with its blank. The blank at the
        // cut is dropped, so the result has 11 characters, not 12.
        QTest::newRow("stem cut") << QStringLiteral("informe muy largo.pdf") << 12
                                  << QStringLiteral("informe.pdf") << 255;
        QTest::newRow("forbidden characters too")
            << QStringLiteral("a/b:c?d*e.docx") << 9 << QStringLiteral("a_b_.docx") << 255;
        QTest::newRow("only the last ending") << QStringLiteral("copia.tar.gz") << 8
                                              << QStringLiteral("copia.gz") << 255;
        QTest::newRow("no extension") << QStringLiteral("abcdefghij") << 4
                                      << QStringLiteral("abcd") << 255;
        QTest::newRow("leading dot is no extension")
            << QStringLiteral(".bashrc") << 4 << QStringLiteral(".bas") << 255;
        // Fifteen letters after the dot are not taken as an extension, so the text is simply cut
        // after six characters.
        QTest::newRow("ending too long to be a type")
            << QStringLiteral("a.abcdefghijklmno") << 6 << QStringLiteral("a.abcd") << 255;
        // The extension alone would use up all 4 characters and leave no stem. The text is cut as
        // plain text to "abc.", and its trailing dot becomes an underscore.
        QTest::newRow("extension as long as the limit")
            << QStringLiteral("abc.pdf") << 4 << QStringLiteral("abc_") << 255;
        // 8 less 4 leaves "a.b." for the stem; the dot at its end is dropped, which avoids
        // "a.b..txt".
        QTest::newRow("cut stem ending in a dot")
            << QStringLiteral("a.b.c.d.txt") << 8 << QStringLiteral("a.b.txt") << 255;
        // The text fits in 7, but the underscore for the device name makes it 8, so the stem loses
        // a letter.
        QTest::newRow("device name stem")
            << QStringLiteral("con.txt") << 7 << QStringLiteral("_co.txt") << 255;
        // The emoji takes two UTF-16 units. 7 less 4 leaves 3 units, which would end in half of
        // the pair, so the whole character goes.
        QTest::newRow("surrogate pair not split")
            << QStringLiteral("ab\U0001F600.png") << 7 << QStringLiteral("ab.png") << 255;
        // A maxLength above 80 does not raise the limit: 80 less 4 for the extension leaves 76.
        QTest::newRow("default limit of 80")
            << QString(100, QLatin1Char('x')) + ".pdf" << 500
            << QString(76, QLatin1Char('x')) + ".pdf" << 255;
        QTest::newRow("empty") << QString() << 10 << QStringLiteral("_") << 255;
        // Limits in encoded bytes: "ñ" takes two, "日" three, "😀" four.
        const QString kanji(100, QChar(0x65E5));
        // 200 less 4 bytes leaves 196, room for 65 characters of three bytes (195). The length
        // limit alone would have let 76 through.
        QTest::newRow("three-byte name by bytes")
            << kanji + ".pdf" << 80 << QString(65, QChar(0x65E5)) + ".pdf" << 200;
        QTest::newRow("three-byte name without extension")
            << kanji << 80 << QString(78, QChar(0x65E5)) << 235;
        QTest::newRow("two-byte characters")
            << QStringLiteral("ñññññ.txt") << 80 << QStringLiteral("ñññ.txt") << 10;
        // 9 less 4 leaves 5 bytes: one for "a" and four for a single emoji.
        QTest::newRow("four-byte character not split")
            << QStringLiteral("a😀😀.png") << 80 << QStringLiteral("a😀.png")
            << 9;
        QTest::newRow("no extension, by bytes")
            << QString(10, QChar(0x65E5)) << 80 << QString(3, QChar(0x65E5)) << 11;
        // The extension has five characters but six bytes, so only three bytes remain for the
        // stem. Counting characters would give "info" and ten bytes.
        QTest::newRow("accented extension counted in bytes")
            << QStringLiteral("informe.pdfñ") << 80 << QStringLiteral("inf.pdfñ") << 9;
    }
    void shortensKeepingTheExtension() {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, result);
        QFETCH(int, maxBytes);
        const QString out = SafePath::componentKeepingExtension(text, maxLength, maxBytes);
        QCOMPARE(out, result);
        // These two hold for every row, whatever the expected text: a cut must not exceed the byte
        // limit, nor bring back a trailing dot or a device name.
        QVERIFY(out.toUtf8().size() <= maxBytes);
        QVERIFY(SafePath::isComponent(out));
    }

    void joinStaysInsideTheBase_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("windows absolute") << QStringLiteral("C:\\Windows");
        QTest::newRow("mixed") << QStringLiteral("x/../../y");
    }
    void joinStaysInsideTheBase() {
        QFETCH(QString, text);
        const QString base = QStringLiteral("/data/adjuntos");
        // cleanPath resolves any ".." left in the joined path, so a parent step that survived
        // would show up as a path outside the base.
        const QString joined = QDir::cleanPath(SafePath::join(base, text));
        // The slash is part of the prefix, so a sibling such as "/data/adjuntos2" would not pass.
        QVERIFY2(joined.startsWith(base + QLatin1Char('/')), qPrintable(joined));
        // One slash more than the base means the entry lies directly in it, not in a subfolder.
        QCOMPARE(joined.count(QLatin1Char('/')), base.count(QLatin1Char('/')) + 1);
        QCOMPARE(SafePath::join(base + QLatin1Char('/'), text), SafePath::join(base, text));
    }

    void matriculaFolderTakesTheMatriculaAsItIsOrNot_data() {
        QTest::addColumn<QString>("matricula");
        QTest::addColumn<QString>("folder"); // empty: refused
        QTest::newRow("plain") << QStringLiteral("2021001") << QStringLiteral("/s/r/2021001");
        QTest::newRow("name") << QStringLiteral("Ana Núñez") << QStringLiteral("/s/r/Ana Núñez");
        QTest::newRow("parent") << QStringLiteral("..") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("slash") << QStringLiteral("a/b") << QString();
        QTest::newRow("backslash") << QStringLiteral("..\\x") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void matriculaFolderTakesTheMatriculaAsItIsOrNot() {
        QFETCH(QString, matricula);
        QFETCH(QString, folder);
        QString error;
        const auto got = SafePath::matriculaFolder(QStringLiteral("/s/r"), matricula, &error);
        // A refusal comes back without a value; value_or turns it into the empty text that marks
        // refused rows.
        QCOMPARE(got.value_or(QString()), folder);
        // The error pointer may be null, and a slash at the end of the root changes nothing.
        QCOMPARE(SafePath::matriculaFolder(QStringLiteral("/s/r/"), matricula, nullptr), got);
        // The message quotes the text exactly as received, so the empty row expects «» with
        // nothing inside. On success the error must stay untouched.
        if (folder.isEmpty())
            QCOMPARE(error, QStringLiteral("la matrícula «") + matricula +
                                QStringLiteral("» no puede usarse como nombre de carpeta"));
        else
            QVERIFY(error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSafePath)
#include "test_safe_path.moc"
