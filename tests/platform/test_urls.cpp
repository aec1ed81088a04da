/*
 * Checks how request addresses are put together from text that may contain reserved characters.
 * Path parts go through encodeSegment, where a blank becomes %20; query names and values are
 * form-encoded, where it becomes a plus. Urls::build does the second step itself but takes the
 * path as already encoded, so callers must encode each segment before joining. Results are
 * compared as encoded bytes, which exposes any decoding or second encoding on the way.
 */
#include "platform/http_client.h"

#include <QtTest>

using Query = QList<QPair<QString, QString>>;
// Lets the list be used as a test column. The alias is needed because the macro would read the
// comma in the pair type as an argument separator.
Q_DECLARE_METATYPE(Query)

class TestUrls : public QObject {
    Q_OBJECT
private slots:
    void encodesOneSegment_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        // The percent sign is encoded too: "% " gives "%25%20". Left alone, it could be read as
        // the start of an escape.
        QTest::newRow("reserved and blank")
            << QStringLiteral("a/b?c#d% e") << QStringLiteral("a%2Fb%3Fc%23d%25%20e");
        QTest::newRow("card id unchanged")
            << QStringLiteral("carnet:123") << QStringLiteral("carnet:123");
        QTest::newRow("plain matrícula") << QStringLiteral("2021001") << QStringLiteral("2021001");
        // These may stand literally in a path segment. The plus stays here, but in a query value
        // it must become %2B, because there it means a blank.
        QTest::newRow("unreserved and sub-delims stay")
            << QStringLiteral("-._~!$&'()*+,;=:@") << QStringLiteral("-._~!$&'()*+,;=:@");
        // Escapes are made per UTF-8 byte, so one letter gives two.
        QTest::newRow("UTF-8 bytes") << QStringLiteral("ñ") << QStringLiteral("%C3%B1");
        QTest::newRow("backslash, brackets, quote")
            << QStringLiteral("\\[]\"<>^`{|}")
            << QStringLiteral("%5C%5B%5D%22%3C%3E%5E%60%7B%7C%7D");
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc") << QStringLiteral("a%0Ab%09c");
        QTest::newRow("dot segments stay literal but harmless")
            << QStringLiteral("..") << QStringLiteral("..");
        QTest::newRow("empty") << QString() << QString();
    }
    void encodesOneSegment() {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(Urls::encodeSegment(value), encoded);
    }

    void formEncodesQueryValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("blank becomes plus")
            << QStringLiteral("Tavio Runel") << QStringLiteral("Tavio+Runel");
        QTest::newRow("plus, ampersand, equals")
            << QStringLiteral("a+b&c=d") << QStringLiteral("a%2Bb%26c%3Dd");
        QTest::newRow("UTF-8") << QStringLiteral("Núñez") << QStringLiteral("N%C3%BA%C3%B1ez");
        QTest::newRow("hash and percent") << QStringLiteral("#%") << QStringLiteral("%23%25");
    }
    void formEncodesQueryValues() {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(Urls::formEncode(value), encoded);
    }

    void buildsWithoutDecodingAgain_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Query>("query");
        QTest::addColumn<QByteArray>("expected");
        // Decoding the path again would turn this into two segments, "a" and "b"; encoding it
        // again would give "a%252Fb".
        QTest::newRow("encoded slash stays encoded")
            << QStringLiteral("https://api.example") << "/carnet/" + Urls::encodeSegment("a/b")
            << Query{} << QByteArray("https://api.example/carnet/a%2Fb");
        QTest::newRow("fixed text with colon")
            << QStringLiteral("https://api.example")
            << "/carnet/carnet:" + Urls::encodeSegment("7 8") << Query{}
            << QByteArray("https://api.example/carnet/carnet:7%208");
        // Of the three special characters in the value, the blank becomes a plus, while the real
        // plus and the ampersand are escaped so that the value stays one item.
        QTest::newRow("query") << QStringLiteral("http://127.0.0.1:8080")
                               << QStringLiteral("/carnet/search")
                               << Query{{QStringLiteral("nombre"), QStringLiteral("a b+c&d")}}
                               << QByteArray(
                                      "http://127.0.0.1:8080/carnet/search?nombre=a+b%2Bc%26d");
        // Names are encoded like values, the order is kept, and an empty value still gets its
        // equals sign.
        QTest::newRow("two query items")
            << QStringLiteral("https://h") << QStringLiteral("/p")
            << Query{{QStringLiteral("x"), QStringLiteral("1")}, {QStringLiteral("y z"), QString()}}
            << QByteArray("https://h/p?x=1&y+z=");
    }
    void buildsWithoutDecodingAgain() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(Query, query);
        QFETCH(QByteArray, expected);
        const QUrl url = Urls::build(base, path, query);
        QVERIFY(url.isValid());
        QCOMPARE(url.toEncoded(), expected);
    }

    void unusableAddressIsInvalid() {
        // A raw blank in the path is not repaired: the result is an invalid URL, which callers can
        // detect with isValid.
        QVERIFY(!Urls::build(QStringLiteral("https://h"), QStringLiteral("/a b")).isValid());
    }
};

QTEST_GUILESS_MAIN(TestUrls)
#include "test_urls.moc"
