// Kill test: a child process saving notes (insert, upload, mark) is killed with SIGKILL at
// random moments. After each kill the file passes SQLite's integrity check and every note
// whose insert had returned is still there; at the end one more child uploads what is left.
// Then children running a synchronisation over pending rows of all four kinds are killed
// inside the run: after each kill and a clean run the file is sound, no row is marked uploaded
// that the backend does not hold, nothing is left pending, and no note or dose is held twice. Rows
// sent again after a kill are expected (an upload whose mark the kill prevented goes up once more)
// and reported.
//
// Children registering ten-dose visits are killed at random moments, most just after a visit's
// doses were handed to the database: every visit is in the file whole or not at all, and every
// visit whose registration had returned is there whole.
//
// CI runs 12 kills of each sort; ZINTRA_KILL_ROUNDS sets another number (e.g. 200 for a long
// run) and ZINTRA_KILL_SEED the random seed.

#include "data/card_merge.h"
#include "platform/json.h"
#include "standin_backend.h"
#include "support/sqlite_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>

class TestSyncKill : public QObject {
    Q_OBJECT

    StandinBackend backend;
    std::string token;

    // Starts a child saving `count` notes on `path`, or only synchronising it (or resolving
    // its cards in conflict: `mode` "resolve").
    void startChild(QProcess& child, const QString& path, int count, bool syncOnly = false,
                    const QString& mode = QStringLiteral("sync")) {
        child.setProgram(QStringLiteral(ZINTRA_KILL_CHILD));
        QStringList args{path, QString::fromStdString(backend.baseUrl()),
                         QString::fromStdString(token), QString::number(count)};
        if (syncOnly)
            args << mode;
        child.setArguments(args);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
    }

    // Runs a child to its end (a first one makes the schema, a clean one uploads what a killed
    // one left); true when it ended well.
    bool runToEnd(const QString& path, bool syncOnly = true) {
        QProcess child;
        startChild(child, path, 0, syncOnly);
        return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit &&
               child.exitCode() == 0;
    }

    // The next line the child wrote; empty when it ended first.
    static QString nextLine(QProcess& child) {
        while (!child.canReadLine()) {
            if (child.state() == QProcess::NotRunning)
                return {};
            child.waitForReadyRead(50);
        }
        return QString::fromUtf8(child.readLine()).trimmed();
    }

    static int rounds() {
        return qEnvironmentVariableIsSet("ZINTRA_KILL_ROUNDS")
                   ? qEnvironmentVariableIntValue("ZINTRA_KILL_ROUNDS")
                   : 12;
    }
    static quint32 seed() {
        return qEnvironmentVariableIsSet("ZINTRA_KILL_SEED")
                   ? quint32(qEnvironmentVariableIntValue("ZINTRA_KILL_SEED"))
                   : QRandomGenerator::global()->generate();
    }

    // `count` pending rows of each kind, matrículas prefix + number.
    static void seedPending(const QString& path, const QString& prefix, int count) {
        QStringList sql;
        for (int i = 0; i < count; ++i) {
            const QString m = QStringLiteral("%1%2").arg(prefix).arg(i);
            sql << QStringLiteral("INSERT INTO health_records (timestamp, matricula, "
                                  "nombre_completo, correo, edad, synced) VALUES (1773129600, "
                                  "'%1', 'Alumno %1', '%1@x.mx', 20, 0);")
                       .arg(m)
                << QStringLiteral("INSERT INTO notes (matricula, departamento, tratante, cuerpo, "
                                  "created_at, synced) VALUES ('%1', 'Consultorio médico', NULL, "
                                  "'Nota %1', 1773129600, 0);")
                       .arg(m)
                << QStringLiteral("INSERT INTO citas (matricula, inicio, fin, motivo, estado, "
                                  "created_at, synced) VALUES ('%1', 1773306000, 1773307800, "
                                  "'Revisión %1', 'programada', 1773129600, 0);")
                       .arg(m)
                << QStringLiteral("INSERT INTO vacunaciones_pendientes (matricula, campana, "
                                  "vacuna, dosis, fecha_aplicacion, created_at, synced) VALUES "
                                  "('%1', 'Invierno', 'Influenza', 1, '2026-03-05T00:00:00.000', "
                                  "1773129600, 0);")
                       .arg(m);
        }
        sqlitefixture::exec(path, sql);
    }

    struct Audit {
        int pending = 0;
        int syncedButNotHeld = 0;
        int duplicates = 0; // documents beyond one per row
        // Notes and doses at the backend beyond one per row (each matrícula has one of each).
        int noteDuplicates = 0;
        int doseDuplicates = 0;
        QStringList notHeld;
    };

    // What the file says against what the backend holds, row by row.
    Audit audit(const QString& path) {
        Audit a;
        StandinApi& api = backend.api();
        const auto check = [&a](const QString& what, bool synced, std::size_t held) {
            if (!synced)
                ++a.pending;
            if (synced && held == 0) {
                ++a.syncedButNotHeld;
                a.notHeld << what;
            }
            if (held > 1)
                a.duplicates += int(held) - 1;
        };
        const auto rowsOf = [&](const char* sql) {
            return sqlitefixture::rows(path, QString::fromLatin1(sql));
        };
        for (const QStringList& r : rowsOf("SELECT matricula, synced FROM health_records;"))
            check("carnet " + r[0], r[1] == "1", api.card("carnet:" + r[0].toStdString()) ? 1 : 0);
        // Notes and doses are found by the id they were sent under, which a kill must not
        // change: a second copy under another id would show as a duplicate of its row.
        const auto heldUnder = [](const std::vector<StandinApi::Json>& docs, const QString& id) {
            std::size_t held = 0;
            for (const auto& doc : docs)
                held += doc["id"] == id.toStdString() ? 1 : 0;
            return held;
        };
        for (const QStringList& r : rowsOf("SELECT id, matricula, synced, upload_id FROM notes;")) {
            const std::size_t held = heldUnder(api.notes(r[1].toStdString()), r[3]);
            check("nota " + r[0], r[2] == "1", held);
            a.noteDuplicates +=
                int(api.notes(r[1].toStdString()).size() - std::min<std::size_t>(held, 1));
        }
        for (const QStringList& r : rowsOf("SELECT matricula, synced FROM citas;"))
            check("cita " + r[0], r[1] == "1", api.citas(r[0].toStdString()).size());
        for (const QStringList& r :
             rowsOf("SELECT matricula, synced, upload_id FROM vacunaciones_pendientes;")) {
            const auto doses = api.vacunaciones(r[0].toStdString());
            const std::size_t held = heldUnder(doses, r[2]);
            check("vacuna " + r[0], r[1] == "1", held);
            a.doseDuplicates += int(doses.size() - std::min<std::size_t>(held, 1));
        }
        return a;
    }

    static void checkIntegrity(const QString& path) {
        QCOMPARE(sqlitefixture::rows(path, QStringLiteral("PRAGMA integrity_check;")),
                 QList<QStringList>({{QStringLiteral("ok")}}));
    }

private slots:
    void initTestCase() {
        backend.start();
        backend.setRecording(false);
        backend.api().addDemoUsers();
        token = backend.api().issueToken("medico");
    }
    void cleanupTestCase() { backend.stop(); }

    void killedAtRandomMoments() {
        const int rounds = TestSyncKill::rounds();
        const quint32 seed = TestSyncKill::seed();
        qInfo("Kill test: %d rounds, seed %u", rounds, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));

        QSet<QString> inserted;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            startChild(child, path, 1000);
            QVERIFY(child.waitForStarted());
            // Kill after a random number of reported lines, then a random moment more (the
            // child is then anywhere in an insert, an upload or a mark).
            const int lines = int(random.bounded(1, 30));
            for (int i = 0; i < lines; ++i) {
                const QString line = nextLine(child);
                QVERIFY2(!line.isEmpty() && !line.startsWith(QLatin1String("error")),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(line)));
                if (line.startsWith(QLatin1String("inserted ")))
                    inserted.insert(line.mid(9));
            }
            QThread::usleep(random.bounded(3000u));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            // A line written just before the kill still counts.
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith(QLatin1String("inserted ")))
                    inserted.insert(line.mid(9));
            }

            QCOMPARE(sqlitefixture::rows(path, QStringLiteral("PRAGMA integrity_check;")),
                     QList<QStringList>({{QStringLiteral("ok")}}));
            QSet<QString> present;
            for (const QStringList& row :
                 sqlitefixture::rows(path, QStringLiteral("SELECT id FROM notes;")))
                present.insert(row.first());
            const QSet<QString> missing = inserted - present;
            QVERIFY2(missing.isEmpty(),
                     qPrintable(QStringLiteral("round %1 lost notes: %2")
                                    .arg(round)
                                    .arg(QStringList(missing.values()).join(", "))));
        }

        // A last child uploads what the killed ones left pending.
        QVERIFY(runToEnd(path, false));
        const QList<QStringList> pending =
            sqlitefixture::rows(path, QStringLiteral("SELECT id FROM notes WHERE synced = 0;"));
        QVERIFY2(pending.isEmpty(), qPrintable(QString::number(pending.size())));
        QHash<QString, QString> uploadIds; // row id -> the id it was sent under
        for (const QStringList& row :
             sqlitefixture::rows(path, QStringLiteral("SELECT id, upload_id FROM notes;")))
            uploadIds.insert(row[0], row[1]);
        for (const QString& id : inserted) {
            std::size_t held = 0;
            for (int i = 0; i < 30; ++i)
                for (const auto& note : backend.api().notes("K" + std::to_string(i)))
                    held += note["id"] == uploadIds.value(id).toStdString() ? 1 : 0;
            QVERIFY2(held == 1, qPrintable(id + QStringLiteral(" held %1 times").arg(held)));
        }
        // Every note the backend holds is one of the rows, each once.
        std::size_t total = 0;
        for (int i = 0; i < 30; ++i)
            total += backend.api().notes("K" + std::to_string(i)).size();
        QCOMPARE(total, std::size_t(uploadIds.size()));
    }

    void killedInsideSynchronisationRuns() {
        const int rounds = TestSyncKill::rounds();
        const quint32 seed = TestSyncKill::seed();
        qInfo("Synchronisation kill test: %d rounds, seed %u", rounds, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));
        QVERIFY(runToEnd(path)); // the schema, made by a child with nothing to do

        const int perKind = 8;
        int killedInside = 0;
        for (int round = 0; round < rounds; ++round) {
            seedPending(path, QStringLiteral("S%1_").arg(round), perKind);
            QProcess child;
            startChild(child, path, 0, true);
            QVERIFY(child.waitForStarted());
            QCOMPARE(nextLine(child), QStringLiteral("syncing"));
            // The run writes a few lines per row; a kill after a random number of them (and a
            // random moment more) lands in an upload, a mark or between two rows.
            const int lines = int(random.bounded(0, 4 * perKind));
            bool ended = false;
            for (int i = 0; i < lines && !ended; ++i) {
                const QString line = nextLine(child);
                QVERIFY2(!line.startsWith(QLatin1String("error")), qPrintable(line));
                ended = line.isEmpty() || line == QLatin1String("done");
            }
            QThread::usleep(random.bounded(3000u));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            killedInside += ended ? 0 : 1;
            checkIntegrity(path);
            const Audit afterKill = audit(path);
            QVERIFY2(afterKill.syncedButNotHeld == 0,
                     qPrintable(QStringLiteral("round %1: marked but not held: %2")
                                    .arg(round)
                                    .arg(afterKill.notHeld.join(", "))));

            // A clean run uploads what the killed one left.
            QVERIFY(runToEnd(path));
            checkIntegrity(path);
            const Audit afterClean = audit(path);
            QCOMPARE(afterClean.syncedButNotHeld, 0);
            QCOMPARE(afterClean.pending, 0);
            // A note or dose sent again after a kill replaces its first copy.
            QCOMPARE(afterClean.noteDuplicates, 0);
            QCOMPARE(afterClean.doseDuplicates, 0);
        }
        const Audit end = audit(path);
        // Notes and doses (same upload id) and cards (same matrícula) replace their first
        // copy; an appointment sent again is stored twice.
        qInfo("Synchronisation kill test: %d of %d kills inside a run, %d duplicate documents "
              "at the backend",
              killedInside, rounds, end.duplicates);
        QVERIFY(killedInside > 0);
    }

    void killedDuringTenDoseVisits() {
        const int rounds = TestSyncKill::rounds();
        const quint32 seed = TestSyncKill::seed();
        qInfo("Visit kill test: %d rounds, seed %u", rounds, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));
        QVERIFY(runToEnd(path)); // the schema, made by a child with nothing to do
        QSet<QString> stored;
        QSet<QString> whole;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            startChild(child, path, round * 100, true, QStringLiteral("visit"));
            QVERIFY(child.waitForStarted());
            // Killed a random moment after the start of a visit, its doses being stored or
            // just stored.
            const int visits = int(random.bounded(1, 3));
            for (int seen = 0; seen < visits;) {
                const QString line = nextLine(child);
                QVERIFY2(!line.isEmpty() && !line.startsWith(QLatin1String("error")) &&
                             line != QLatin1String("done"),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(line)));
                if (line.startsWith(QLatin1String("stored ")))
                    stored.insert(line.mid(7));
                else if (line.startsWith(QLatin1String("storing ")))
                    ++seen;
            }
            QThread::usleep(random.bounded(4000u));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith(QLatin1String("stored ")))
                    stored.insert(line.mid(7));
            }
            checkIntegrity(path);
            const QList<QStringList> counts = sqlitefixture::rows(
                path, QStringLiteral("SELECT matricula, COUNT(*) FROM vacunaciones_pendientes "
                                     "GROUP BY matricula;"));
            whole.clear();
            for (const QStringList& row : counts) {
                QVERIFY2(row[1] == QLatin1String("10"),
                         qPrintable(QStringLiteral("round %1: visit %2 kept %3 of 10 doses")
                                        .arg(round)
                                        .arg(row[0], row[1])));
                whole.insert(row[0]);
            }
            const QSet<QString> lost = stored - whole;
            QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("round %1 lost visits: %2")
                                                    .arg(round)
                                                    .arg(QStringList(lost.values()).join(", "))));
        }
        // Visits whose registration the kill cut short after their doses were stored.
        qInfo("Visit kill test: %d visits stored whole, %d of them cut short after storing",
              int(whole.size()), int(whole.size() - stored.size()));
    }

    // Cards another computer changed in the cloud (the allergies) while this one changed them
    // too: the e-mail (a merge) or the allergies (a conflict). Children merging them, then
    // children resolving the conflicts (this computer's allergies kept), are killed at random
    // moments: neither computer's edit is ever lost, in the file or in the cloud.
    void killedDuringCardMergesAndResolutions() {
        const int rounds = TestSyncKill::rounds();
        const quint32 seed = TestSyncKill::seed();
        qInfo("Card merge kill test: %d rounds, seed %u", rounds, seed);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));
        QVERIFY(runToEnd(path)); // the schema, made by a child with nothing to do
        const int perRound = 6; // even: the e-mail changed here; odd: the allergies
        const auto matricula = [](int round, int i) {
            return QStringLiteral("M%1_%2").arg(round).arg(i);
        };
        const auto cloudOf = [this](const QString& m) {
            return backend.api().cardOf(m.toStdString()).value_or(StandinApi::Json::object());
        };
        const auto text = [](const StandinApi::Json& card, const char* key) {
            return card.contains(key) && card.at(key).is_string()
                       ? QString::fromStdString(card.at(key).get<std::string>())
                       : QString();
        };
        // Nothing either computer wrote is lost: this computer's edit stays in its row, and
        // the cloud holds the other computer's allergies unless this one's went up.
        const auto audit = [&](int round, bool resolved) {
            checkIntegrity(path);
            for (int i = 0; i < perRound; ++i) {
                const QString m = matricula(round, i);
                const QList<QStringList> rows = sqlitefixture::rows(
                    path, QStringLiteral("SELECT correo, alergias, synced FROM health_records "
                                         "WHERE matricula = '%1';")
                              .arg(m));
                QCOMPARE(rows.size(), 1);
                const StandinApi::Json cloud = cloudOf(m);
                if (i % 2 == 0) {
                    QCOMPARE(rows[0][0], QStringLiteral("nuevo@x.mx"));
                    QCOMPARE(text(cloud, "alergias"), QStringLiteral("Penicilina"));
                    if (rows[0][2] == QLatin1String("1"))
                        QCOMPARE(text(cloud, "correo"), QStringLiteral("nuevo@x.mx"));
                } else {
                    QCOMPARE(rows[0][1], QStringLiteral("Polen"));
                    const QString there = text(cloud, "alergias");
                    QVERIFY2(there == QLatin1String("Penicilina") ||
                                 (resolved && there == QLatin1String("Polen")),
                             qPrintable(m + QStringLiteral(": ") + there));
                    if (rows[0][2] == QLatin1String("1"))
                        QCOMPARE(there, QStringLiteral("Polen"));
                }
            }
        };
        const auto killSomewhere = [&](const QString& mode, const QString& first) {
            QProcess child;
            startChild(child, path, 0, true, mode);
            if (!child.waitForStarted())
                return false;
            if (nextLine(child) != first)
                return false;
            const int lines = int(random.bounded(0, 3 * perRound));
            for (int i = 0; i < lines; ++i) {
                const QString line = nextLine(child);
                if (line.isEmpty() || line == QLatin1String("done"))
                    break;
            }
            QThread::usleep(random.bounded(3000u));
            ::kill(pid_t(child.processId()), SIGKILL);
            return child.waitForFinished();
        };
        // Empty when the run ended well; otherwise what it wrote.
        const auto runClean = [&](const QString& mode) {
            QProcess clean;
            startChild(clean, path, 0, true, mode);
            const bool ended = clean.waitForFinished(120000);
            if (ended && clean.exitCode() == 0)
                return QString();
            if (!ended) {
                clean.kill();
                clean.waitForFinished();
            }
            return mode + (ended ? QStringLiteral(" failed: ") : QStringLiteral(" hung: ")) +
                   QString::fromUtf8(clean.readAll());
        };

        for (int round = 0; round < rounds; ++round) {
            QStringList sql;
            for (int i = 0; i < perRound; ++i) {
                const QString m = matricula(round, i);
                StandinApi::Json card = StandinApi::Json::object();
                card["matricula"] = m.toStdString();
                card["nombreCompleto"] = "Alumno " + m.toStdString();
                card["correo"] = "viejo@x.mx";
                card["edad"] = 20;
                card["alergias"] = "Ninguna";
                const StandinApi::Json seeded = backend.api().seedCard(card);
                const QString base = Json::dump(CardMerge::baseOf(seeded));
                sql << QStringLiteral("INSERT INTO health_records (timestamp, matricula, "
                                      "nombre_completo, correo, edad, alergias, synced, "
                                      "cloud_base) VALUES (1773129600, '%1', 'Alumno %1', "
                                      "'%2', 20, '%3', 0, '%4');")
                           .arg(m, i % 2 == 0 ? QStringLiteral("nuevo@x.mx")
                                              : QStringLiteral("viejo@x.mx"),
                                i % 2 == 0 ? QStringLiteral("Ninguna") : QStringLiteral("Polen"),
                                base);
                backend.api().changeCard(m.toStdString(), {{"alergias", "Penicilina"}});
            }
            sqlitefixture::exec(path, sql);

            QVERIFY(killSomewhere(QStringLiteral("sync"), QStringLiteral("syncing")));
            audit(round, false);
            QCOMPARE(runClean(QStringLiteral("sync")), QString());
            audit(round, false);
            QVERIFY(killSomewhere(QStringLiteral("resolve"), QStringLiteral("resolving")));
            audit(round, true);
            QCOMPARE(runClean(QStringLiteral("resolve")), QString());
            audit(round, true);
            // A card whose resolution was saved but not sent goes with the next run.
            QCOMPARE(runClean(QStringLiteral("sync")), QString());
            audit(round, true);
            const QList<QStringList> pending = sqlitefixture::rows(
                path, QStringLiteral("SELECT matricula FROM health_records WHERE synced = 0;"));
            QVERIFY2(pending.isEmpty(), qPrintable(QString::number(pending.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncKill)
#include "test_sync_kill.moc"
