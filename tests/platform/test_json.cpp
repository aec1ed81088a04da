/*
 * Checks the JSON helpers both ways: objects are written and read with their keys in order, and
 * text that is malformed or nested too deeply gives an empty optional.
 */
#include "platform/json.h"

#include <QtTest>

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void payloadKeepsInsertionOrder() {
        // The keys are added out of alphabetical order, so a container that sorts them would fail
        // the comparison.
        OJson note;
        note["matricula"] = Json::std(QStringLiteral("2021001"));
        note["departamento"] = "Consultorio médico";
        note["cuerpo"] = "Dolor \"leve\"\nsin fiebre";
        note["tratante"] = "Dra. Núñez";
        note["id"] = "nota_local_7";
        QCOMPARE(
            Json::dump(note),
            QStringLiteral("{\"matricula\":\"2021001\",\"departamento\":\"Consultorio médico\","
                           "\"cuerpo\":\"Dolor \\\"leve\\\"\\nsin fiebre\",\"tratante\":"
                           "\"Dra. Núñez\",\"id\":\"nota_local_7\"}"));
        QCOMPARE(Json::dumpBytes(note), Json::dump(note).toUtf8());
    }

    void parsedObjectKeepsTheTextsOrder() {
        const auto parsed = Json::parse(QStringLiteral("{\"z\":1,\"a\":[true,null],\"m\":\"ñ\"}"));
        QVERIFY(parsed);
        QStringList keys;
        for (auto it = parsed->begin(); it != parsed->end(); ++it)
            keys << Json::qt(it.key());
        // Sorted keys would read a, m, z.
        QCOMPARE(keys, (QStringList{"z", "a", "m"}));
        QCOMPARE(Json::qt((*parsed)["m"].get<std::string>()), QStringLiteral("ñ"));
        QCOMPARE(Json::dump(*parsed), QStringLiteral("{\"z\":1,\"a\":[true,null],\"m\":\"ñ\"}"));
    }

    void invalidTextGivesNone_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"a\":");
        // A valid value followed by anything else is refused as a whole; the leading array is not
        // returned.
        QTest::newRow("trailing garbage") << QByteArray("[1] x");
        // The lone byte FF never occurs in UTF-8, so the quoted string is invalid although its
        // quotes match.
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"");
        QTest::newRow("html") << QByteArray("<html></html>");
    }
    void invalidTextGivesNone() {
        QFETCH(QByteArray, text);
        QVERIFY(!Json::parse(text));
    }

    // A hostile reply nests far deeper than any real one; copying such a tree overflowed the
    // stack. Up to the limit it parses; one level more is no JSON at all.
    void nestingIsLimited_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("readable");
        QTest::newRow("at the limit") << Json::maxDepth << true;
        QTest::newRow("one level more") << Json::maxDepth + 1 << false;
        QTest::newRow("60,000 arrays") << 60000 << false;
        QTest::newRow("200,000 arrays") << 200000 << false;
    }
    void nestingIsLimited() {
        QFETCH(int, depth);
        QFETCH(bool, readable);
        // A depth of 2 gives [[]], so the depth equals the number of arrays inside one another.
        const QByteArray text = QByteArray(depth, '[') + QByteArray(depth, ']');
        const std::optional<OJson> parsed = Json::parse(text);
        QCOMPARE(parsed.has_value(), readable);
        if (parsed) {
            // Copying walks the whole tree, so a tree at the limit must survive that too, not just
            // the parsing.
            const OJson copy = *parsed;
            QCOMPARE(copy, *parsed);
        }
        // Objects count as well as arrays.
        QByteArray objects;
        // A depth of 2 gives {"a":{"a":1}}; the number in the middle adds no level, so the same
        // limit applies as for the arrays.
        for (int i = 0; i < depth; ++i)
            objects += "{\"a\":";
        objects += "1" + QByteArray(depth, '}');
        QCOMPARE(Json::parse(objects).has_value(), readable);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
