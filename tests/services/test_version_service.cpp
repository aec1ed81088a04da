/*
 * Writes variants of a JSON version descriptor to a temporary file, points the shared service at
 * it, runs the load and compares the resulting state with the console output captured by a sink.
 * Accepted descriptors must expose their fields and log a success line; rejected ones must leave
 * nothing loaded and log an error. The service is a singleton, so its state carries over from one
 * test to the next. Qt Test runs the slots in declaration order, which the check of the unloaded
 * state relies on.
 */
#include "platform/console.h"
#include "services/version_service.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;

namespace {
// The tests edit this text by exact substring, so its spacing and punctuation matter as much as
// its values. Entries run newest first, which the formatting tests depend on.
const char* const kValid = R"({
  "version": "2.1.0",
  "buildNumber": 7,
  "releaseDate": "15 de enero de 2026",
  "channel": "beta",
  "minimumVersion": "2.0.0",
  "changelog": [
    {"version": "2.1.0", "date": "2026-01-15", "changes": ["Nuevo diseño", "Corrección de errores"]},
    {"version": "2.0.0", "date": "2025-12-01", "changes": ["Versión inicial"]}
  ]
})";

// The valid descriptor with `from` replaced by `to` (one occurrence).
QByteArray variant(const char* from, const char* to) {
    QByteArray text(kValid);
    // Only the first match is taken: "version": "2.1.0" occurs at the top level and again in the
    // first changelog entry, and the edit reaches just the top-level one.
    const int at = text.indexOf(from);
    Q_ASSERT(at >= 0);
    // qstrlen counts bytes, as indexOf does, so patterns with accented letters, such as "Versión
    // inicial", are cut out whole although "ó" takes two bytes in UTF-8.
    return text.replace(at, int(qstrlen(from)), to);
}
} // namespace

class TestVersionService : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Console lines since the last clear, filled by the sink that initTestCase installs.
    QStringList lines;
    VersionService& service = VersionService::instance();

    void load(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("version.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing flushes the buffered text to disk before the service reads the file.
        f.close();
        service.setAssetPath(path);
        // Cleared just before loading, so that tests can count the lines this one load printed.
        lines.clear();
        // Callers inspect the service straight after load(), so the task must have finished by the
        // time runTask returns.
        runTask(service.loadVersion());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        Console::setSink([this](const QString& line) { lines << line; });
    }
    void cleanupTestCase() {
        // The sink captures this object, so it is removed before the object and its list go away.
        Console::setSink(nullptr);
        service.setAssetPath(VersionService::defaultAssetPath());
    }

    // Has to stay ahead of every test that loads something, since a successful load would make
    // these checks fail.
    void startsWithNothingLoaded() {
        // First test to touch the singleton.
        QVERIFY(!service.isLoaded());
        QVERIFY(!service.versionInfo());
        QCOMPARE(service.getChangelogFormatted(), QStringLiteral("Changelog no disponible"));
    }

    // Reads the real descriptor at the default path, so changing its version, build number,
    // channel or newest entry means updating the values expected here.
    void thePackagedDescriptorLoads() {
        service.setAssetPath(VersionService::defaultAssetPath());
        lines.clear();
        runTask(service.loadVersion());
        QVERIFY(service.isLoaded());
        const AppVersionInfo& info = *service.versionInfo();
        QCOMPARE(info.version, QStringLiteral("1.0.0"));
        QCOMPARE(info.buildNumber, 1);
        QCOMPARE(info.channel, QStringLiteral("stable"));
        QVERIFY(!info.changelog.isEmpty());
        QCOMPARE(info.changelog.first().version, QStringLiteral("1.0.0"));
        QCOMPARE(lines, QStringList{QStringLiteral("✅ Versión cargada: 1.0.0 (Build 1)")});
    }

    void decodesAValidDescriptor() {
        load(kValid);
        QVERIFY(service.isLoaded());
        const AppVersionInfo& info = *service.versionInfo();
        QCOMPARE(info.version, QStringLiteral("2.1.0"));
        QCOMPARE(info.buildNumber, 7);
        QCOMPARE(info.releaseDate, QStringLiteral("15 de enero de 2026"));
        QCOMPARE(info.channel, QStringLiteral("beta"));
        QCOMPARE(info.fullVersion(), QStringLiteral("2.1.0 (Build 7)"));
        QCOMPARE(info.changelog.size(), 2);
        QCOMPARE(info.changelog[1].version, QStringLiteral("2.0.0"));
        QCOMPARE(info.changelog[1].date, QStringLiteral("2025-12-01"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(info.changelog[0].changes, (QStringList{QStringLiteral("Nuevo diseño"),
                                                         QStringLiteral("Corrección de errores")}));
        // Comparing the whole list also proves that the load printed nothing else.
        QCOMPARE(lines, QStringList{QStringLiteral("✅ Versión cargada: 2.1.0 (Build 7)")});
    }

    void acceptsOrRejectsTheWholeDescriptor_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("errorPart"); // in the console line when rejected

        QTest::newRow("extra keys at both levels")
            << variant(R"("channel": "beta",)", R"("channel": "beta", "extra": [1, {}],)")
                   .replace(R"("date": "2025-12-01",)", R"("date": "2025-12-01", "autor": 3,)")
            << true << QString();
        // The original array moves under the ignored key "old", which keeps the text valid JSON
        // while "changelog" itself becomes empty.
        QTest::newRow("empty changelog")
            << variant(R"("changelog": [)", R"("changelog": [], "old": [)") << true << QString();
        QTest::newRow("minimumVersion missing") << variant(R"("minimumVersion": "2.0.0",)", "")
                                                << false << QStringLiteral("\"minimumVersion\"");
        QTest::newRow("minimumVersion a number")
            << variant(R"("minimumVersion": "2.0.0")", R"("minimumVersion": 2)") << false
            << QStringLiteral("\"minimumVersion\"");
        QTest::newRow("buildNumber as text")
            << variant(R"("buildNumber": 7)", R"("buildNumber": "7")") << false
            << QStringLiteral("\"buildNumber\"");
        // 7.0 equals 7 but is written as a decimal, so the row shows that the number's JSON type
        // counts, not just its value.
        QTest::newRow("buildNumber decimal")
            << variant(R"("buildNumber": 7)", R"("buildNumber": 7.0)") << false
            << QStringLiteral("\"buildNumber\"");
        QTest::newRow("version null") << variant(R"("version": "2.1.0")", R"("version": null)")
                                      << false << QStringLiteral("\"version\"");
        QTest::newRow("channel missing")
            << variant(R"("channel": "beta",)", "") << false << QStringLiteral("\"channel\"");
        QTest::newRow("releaseDate a number")
            << variant(R"("releaseDate": "15 de enero de 2026")", R"("releaseDate": 20260115)")
            << false << QStringLiteral("\"releaseDate\"");
        QTest::newRow("changelog an object")
            << variant(R"("changelog": [)", R"("changelog": {"a": 1}, "x": [)") << false
            << QStringLiteral("\"changelog\"");
        // The string is inserted in front of the two real entries, so the bad element has index 0.
        QTest::newRow("changelog element a string")
            << variant(R"("changelog": [)", R"("changelog": ["2.1.0", )") << false
            << QStringLiteral("changelog[0]");
        // The date is removed from the second entry, hence index 1 in the expected message.
        QTest::newRow("entry without date")
            << variant(R"("date": "2025-12-01", )", "") << false
            << QStringLiteral("changelog[1]: falta la clave \"date\"");
        QTest::newRow("entry changes a string")
            << variant(R"("changes": ["Versión inicial"])", R"("changes": "Versión inicial")")
            << false << QStringLiteral("\"changes\"");
        // Two keys are bad here, a text buildNumber and a missing channel; the message must name
        // buildNumber, so the order of the checks is part of the contract.
        QTest::newRow("first failing key is the one reported")
            << variant(R"("buildNumber": 7)", R"("buildNumber": "7")")
                   .replace(R"("channel": "beta",)", "")
            << false << QStringLiteral("\"buildNumber\"");
        QTest::newRow("not JSON") << QByteArray("{\"version\": ") << false
                                  << QStringLiteral("JSON no válido");
        // This parses correctly, unlike the row above, and fails only because the root has the
        // wrong type.
        QTest::newRow("top level an array")
            << QByteArray("[1, 2]") << false << QStringLiteral("no es un objeto");
    }
    void acceptsOrRejectsTheWholeDescriptor() {
        QFETCH(QByteArray, content);
        QFETCH(bool, loaded);
        QFETCH(QString, errorPart);
        load(kValid); // a previous good load is forgotten by a failing one
        QVERIFY(service.isLoaded());
        load(content);
        QCOMPARE(service.isLoaded(), loaded);
        QCOMPARE(service.versionInfo().has_value(), loaded);
        // load() clears the list, so this counts the second load alone: one line, whether it
        // succeeded or failed.
        QCOMPARE(lines.size(), 1);
        if (loaded) {
            QVERIFY(lines[0].startsWith(QStringLiteral("✅ Versión cargada: ")));
        } else {
            QVERIFY2(lines[0].startsWith(QStringLiteral("❌ Error cargando versión: ")),
                     qPrintable(lines[0]));
            QVERIFY2(lines[0].contains(errorPart), qPrintable(lines[0]));
        }
    }

    void aMissingAssetLeavesNothingLoaded() {
        load(kValid);
        // Only the path changes, because load() would create the file. The good load before it
        // shows that a failed read also drops the earlier data.
        service.setAssetPath(dir.filePath(QStringLiteral("no-existe.json")));
        lines.clear();
        runTask(service.loadVersion());
        QVERIFY(!service.isLoaded());
        QVERIFY(!service.versionInfo());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].startsWith(QStringLiteral("❌ Error cargando versión: ")));
    }

    // The changes list must be an array, but its elements may have any type. Seven values go in
    // and seven strings come out: null becomes "null", and strings inside nested values lose their
    // quotes, so [1, "b"] gives "[1, b]".
    void nonTextChangesAreKeptInTheirTextForm() {
        load(variant(R"(["Nuevo diseño", "Corrección de errores"])",
                     R"(["texto", 3, 2.5, true, null, [1, "b"], {"k": "v", "n": 1}])"));
        QVERIFY(service.isLoaded());
        QCOMPARE(service.versionInfo()->changelog[0].changes,
                 (QStringList{"texto", "3", "2.5", "true", "null", "[1, b]", "{k: v, n: 1}"}));
    }

    void changelogFormatted_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // The 2.0.0 entry must not appear. The text is a header line, one bullet per change and a
        // closing blank line.
        QTest::newRow("only the newest entry")
            << QByteArray(kValid)
            << QStringLiteral(
                   "2.1.0 - 2026-01-15\n  • Nuevo diseño\n  • Corrección de errores\n\n");
        QTest::newRow("entry without changes")
            << variant(R"(["Nuevo diseño", "Corrección de errores"])", "[]")
            << QStringLiteral("2.1.0 - 2026-01-15\n\n");
        // A loaded descriptor with no entries gives an empty string, distinct from the placeholder
        // used when nothing is loaded.
        QTest::newRow("empty changelog")
            << variant(R"("changelog": [)", R"("changelog": [], "old": [)") << QString();
        QTest::newRow("nothing loaded")
            << QByteArray("not json") << QStringLiteral("Changelog no disponible");
    }
    void changelogFormatted() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        load(content);
        QCOMPARE(service.getChangelogFormatted(), expected);
    }

    // Calls the decoder directly, where a bad record surfaces as an exception rather than as a
    // console line. The first record lacks both date and changes.
    void fromJsonThrowsOnABadRecord() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 ChangelogEntry::fromJson(OJson::parse(R"({"version": "1"})")));
        const auto entry = ChangelogEntry::fromJson(
            OJson::parse(R"({"version": "1", "date": "d", "changes": ["a"]})"));
        QCOMPARE(entry.changes, QStringList{"a"});
    }
};

// Supplies main() with a core application and no GUI. The moc include that follows is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestVersionService)
#include "test_version_service.moc"
