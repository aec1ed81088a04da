#include "platform/safe_path.h"

#include <QDir>
#include <QtTest>

class TestSafePath : public QObject {
    Q_OBJECT
private slots:
    void givesOneHarmlessComponent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("component");
        QTest::newRow("empty") << QString() << QStringLiteral("_");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("_");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b");
        QTest::newRow("backslash parent") << QStringLiteral("..\\x") << QStringLiteral(".._x");
        QTest::newRow("slash parent") << QStringLiteral("../../etc") << QStringLiteral(".._.._etc");
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\x01\x7f") << QStringLiteral("a_b_c__");
        QTest::newRow("Windows-forbidden")
            << QStringLiteral("C:*?\"<>|") << QStringLiteral("C_______");
        QTest::newRow("trailing dot and blank")
            << QStringLiteral("informe. ") << QStringLiteral("informe__");
        QTest::newRow("device name") << QStringLiteral("con.txt") << QStringLiteral("_con.txt");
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
        const QString joined = QDir::cleanPath(SafePath::join(base, text));
        QVERIFY2(joined.startsWith(base + QLatin1Char('/')), qPrintable(joined));
        QCOMPARE(joined.count(QLatin1Char('/')), base.count(QLatin1Char('/')) + 1);
        QCOMPARE(SafePath::join(base + QLatin1Char('/'), text), SafePath::join(base, text));
    }
};

QTEST_GUILESS_MAIN(TestSafePath)
#include "test_safe_path.moc"
