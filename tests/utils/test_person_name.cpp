// Names as a clinician reads them: the spellings that name one person, and those that name
// another.
#include "utils/person_name.h"

#include <QtTest>

class TestPersonName : public QObject {
    Q_OBJECT
private slots:
    void sameName_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("as stored") << "Tavio Runel" << "Tavio Runel" << true;
        QTest::newRow("letter case") << "TAVIO runel" << "Tavio Runel" << true;
        QTest::newRow("accents left out") << "Anxel Borea Sotil" << "Ánxel Bórea Sotil" << true;
        QTest::newRow("accents added") << "Tavío Runél" << "Tavio Runel" << true;
        QTest::newRow("capital with accent") << "ÁNXEL BÓREA" << "ánxel bórea" << true;
        // The bytes CC 81 are U+0301, a combining acute accent after a plain A, so this side has
        // six code units against the five of "Ánxel". The two match only if both are brought to
        // one form first.
        QTest::newRow("decomposed accents") << QString::fromUtf8("A\xcc\x81nxel") << "Ánxel"
                                            << true;
        QTest::newRow("repeated and outer blanks")
            << "  Tavio \t Runel " << "Tavio Runel" << true;
        QTest::newRow("diaeresis") << "Agüero" << "Aguero" << true;
        // Although ü matches u above, ñ must not match n. It also decomposes into a letter and a
        // mark, so dropping every mark would break this row.
        QTest::newRow("ñ is a letter of its own") << "Peña" << "Pena" << false;
        QTest::newRow("Ñ and ñ") << "PEÑA" << "peña" << true;
        QTest::newRow("part of the name") << "Tavio" << "Tavio Runel" << false;
        QTest::newRow("a longer name") << "Tavio Runel Quiroga" << "Tavio Runel" << false;
        // Runs of blanks shrink to one but never to none: with all blanks removed, both sides
        // would read "TavioRunel".
        QTest::newRow("blank inside a word") << "Ta vio Runel" << "Tavio Runel" << false;
        QTest::newRow("another name") << "Maira Quendel" << "Tavio Runel" << false;
    }
    void sameName() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(PersonName::same(a, b), same);
        // The swapped call checks symmetry, so a row needs giving in one order only.
        QCOMPARE(PersonName::same(b, a), same);
    }

    void tidiedKeepsAccentsAndCase() {
        QCOMPARE(PersonName::tidied(QStringLiteral("  Ánxel   BÓREA\tSotil ")),
                 QStringLiteral("Ánxel BÓREA Sotil"));
        // QCOMPARE treats a null and an empty QString as equal, so either result passes.
        QCOMPARE(PersonName::tidied(QStringLiteral("   ")), QString());
    }
};

QTEST_APPLESS_MAIN(TestPersonName)
#include "test_person_name.moc"
