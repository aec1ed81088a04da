// How values are stored and read back, the partial rows and row classes, and the integrity
// check with its exact texts.
#include "data/db.h"
#include "support/run_task.h"
#include "support/sqlite_fixture.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;
namespace fx = sqlitefixture;

namespace {
// Writes rows through `AppDatabase`, then checks them from two sides: the typed rows the API hands
// back, and the raw SQLite values that `fx::rows` reads from the same path. Asynchronous calls go
// through `runTask`, which also brings out their `DatabaseError`. The cases that need a database
// open a new file each, so they share only the temporary directory and a counter. The rest
// exercise companions, table mapping and row classes in memory. Throughout, an absent value
// (column left out) is kept apart from a present NULL (column written as NULL).
const QString kNotFullText = QStringLiteral(
    "This column is not nullable and doesn't have a default value. Null fields thus can't be "
    "inserted.");
// Reported for a required column that is absent on insert. The text above is for one that is
// present but NULL, so the integrity check has two distinct failures to tell apart.
const QString kMissingText = QStringLiteral("This value was required, but isn't present");

// Fixes the day and varies only the time. The result is in local time, so its epoch seconds depend
// on the machine's zone; tests derive them with `toSecsSinceEpoch()` instead of writing a number
// down.
QDateTime local(int h, int m, int s, int ms = 0) {
    return QDateTime(QDate(2026, 3, 10), QTime(h, m, s, ms), Qt::LocalTime);
}

// A complete, unsynced note whose id is left to the database. Tests change single fields of the
// copy they get, and pass another matricula when they need two different rows.
NotesCompanion aNote(const QString& matricula = QStringLiteral("A1")) {
    return NotesCompanion::insert(matricula, QStringLiteral("Consultorio médico"),
                                  QStringLiteral("Cuerpo"), QStringLiteral("Dra. Ruiz"),
                                  local(9, 0, 0));
}

// `fechaAplicacion` is plain text while `createdAt` is a date-time, so one row covers both ways of
// keeping a date. `observaciones` is a present NULL, not an absent value.
VacunacionesPendientesCompanion aDose() {
    return {.matricula = QStringLiteral("A1"),
            .nombreEstudiante = QStringLiteral("Tavio Runel"),
            .campana = QStringLiteral("Campana"),
            .vacuna = QStringLiteral("Influenza"),
            .dosis = 1,
            .lote = QStringLiteral("L-7"),
            .aplicadoPor = QStringLiteral("Enf. Sol"),
            .fechaAplicacion = QStringLiteral("2026-03-10T00:00:00.000"),
            .observaciones = std::nullopt,
            .createdAt = local(10, 15, 0),
            .synced = false};
}
} // namespace

// Qt Test runs the private slots in order of declaration on one object. `integrityCheck_data` is
// no test of its own: it supplies the rows for which `integrityCheck` is called once each.
class TestDbValues : public QObject {
    Q_OBJECT
private:
    // Owns every database file of the run; the directory is removed together with this member.
    QTemporaryDir m_dir;
    // Incremented before use, so the files are v1.sqlite, v2.sqlite and so on. It is never reset:
    // each data row of `integrityCheck` gets a new file too.
    int m_serial = 0;
    QString newPath() { return m_dir.filePath(QStringLiteral("v%1.sqlite").arg(++m_serial)); }

private slots:
    void dateTimesAndFlagsRoundTrip() {
        const QString path = newPath();
        AppDatabase db(path);
        NotesCompanion row = aNote();
        // The 678 ms are there to be lost: the column keeps whole seconds, so 12:30:45.678 reads
        // back as 12:30:45.000.
        row.createdAt = local(12, 30, 45, 678);
        // `QString()` is Qt's null string, which compares equal to "". The comparison after
        // reading therefore accepts either form, and it takes the `typeof(cuerpo)` query to pin
        // down what was stored.
        row.cuerpo = QString(); // an empty text is a text, not NULL
        const qint64 id = runTask(db.insertNote(row));
        // Goes through the generic insert instead of `insertNote` and leaves out `tratante` and
        // `createdAt`, which must come back as `nullopt`.
        const qint64 synced =
            runTask(db.into(db.notes).insert(NotesCompanion{.matricula = QStringLiteral("A2"),
                                                            .departamento = QStringLiteral("Otra"),
                                                            .cuerpo = QStringLiteral("x"),
                                                            .synced = true}));

        const QList<Note> all = runTask(db.select(db.notes).get());
        QCOMPARE(all.size(), 2);
        const Note& first = all[0];
        QCOMPARE(first.id, id);
        QCOMPARE(first.createdAt, local(12, 30, 45));
        QCOMPARE(first.createdAt->time().msec(), 0);
        // Needs its own check because `QDateTime` equality compares instants: a UTC value for the
        // same moment would pass the comparison above.
        QCOMPARE(first.createdAt->timeSpec(), Qt::LocalTime);
        QCOMPARE(first.cuerpo, QString());
        QVERIFY(!first.synced);
        QCOMPARE(all[1].id, synced);
        QVERIFY(all[1].synced);
        QCOMPARE(all[1].createdAt, std::nullopt);
        QCOMPARE(all[1].tratante, std::nullopt);

        // What the file holds: whole seconds and 1/0 as integers, the empty text as text.
        const qint64 seconds = local(12, 30, 45).toSecsSinceEpoch();
        QCOMPARE(fx::rows(path, "SELECT typeof(created_at), created_at, typeof(cuerpo), synced "
                                "FROM notes ORDER BY id;"),
                 (QList<QStringList>{{"integer", QString::number(seconds), "text", "0"},
                                     {"null", "NULL", "text", "1"}}));
    }

    // A stored flag other than 0 or 1 (a file written by other software, without the CHECK)
    // reads as true; 0 reads as false. The same holds for the raw seconds of date-times.
    void foreignStoredValuesRead() {
        const QString path = newPath();
        {
            // The inner scope closes this database before the raw SQL below replaces its table; a
            // second `AppDatabase` then opens the altered file.
            AppDatabase db(path);
            runTask(db.getPendingNotes()); // creates the schema
        }
        // The new table keeps the column names but drops constraints, so it can hold what the
        // normal schema refuses: a flag of 2 in row 1 and a NULL departamento in row 3. Reopening
        // must leave this table as it is.
        fx::exec(path, {"DROP TABLE notes;",
                        "CREATE TABLE notes (id INTEGER PRIMARY KEY, matricula TEXT NOT NULL, "
                        "departamento TEXT, tratante TEXT, cuerpo TEXT NOT NULL, "
                        "created_at INTEGER, synced INTEGER NOT NULL DEFAULT 0, upload_id TEXT, "
                        "legacy_upload_id TEXT);",
                        "INSERT INTO notes VALUES (1, 'A', 'D', NULL, 'c', 0, 2, NULL, NULL);",
                        "INSERT INTO notes VALUES (2, 'A', 'D', 't', 'c', -1, 0, 'n2', NULL);",
                        "INSERT INTO notes VALUES (3, 'A', NULL, 't', 'c', NULL, 1, NULL, NULL);"});
        AppDatabase db(path);
        // Rows are fetched one by one by id, because row 3 cannot be mapped and would make a read
        // of the whole table fail.
        const QList<Note> two = runTask(db.select(db.notes).where(db.notes.id, 1).get());
        QCOMPARE(two.size(), 1);
        QVERIFY(two[0].synced);
        // Zero seconds is a real moment, the epoch, and must not be taken for a missing date.
        QCOMPARE(two[0].createdAt, QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime));
        const QList<Note> zero = runTask(db.select(db.notes).where(db.notes.id, 2).get());
        QVERIFY(!zero[0].synced);
        // Seconds before the epoch keep their sign: -1 stored gives -1000 ms.
        QCOMPARE(zero[0].createdAt->toMSecsSinceEpoch(), -1000);
        // NULL in a NOT NULL column: the row cannot be built, the caller is told.
        try {
            runTask(db.select(db.notes).where(db.notes.id, 3).get());
            QFAIL("expected a mapping error");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::Mapping);
        }
    }

    void defaultsAndTextKinds() {
        const QString path = newPath();
        AppDatabase db(path);
        const QDateTime start = local(9, 0, 0);
        // `estado` is left out here and must read back as "programada". `fin` is 1800 s after
        // 09:00, so 09:30.
        const qint64 id = runTask(db.into(db.citas).insert({.matricula = QStringLiteral("A1"),
                                                            .inicio = start,
                                                            .fin = start.addSecs(1800),
                                                            .motivo = QStringLiteral("Revisión")}));
        const QList<Cita> citas = runTask(db.getPendingCitas());
        QCOMPARE(citas.size(), 1);
        QCOMPARE(citas[0].id, id);
        QCOMPARE(citas[0].estado, QStringLiteral("programada"));
        QCOMPARE(citas[0].fin, start.addSecs(1800));

        runTask(db.into(db.vacunacionesPendientes).insert(aDose()));
        const QList<VacunacionesPendiente> doses = runTask(db.getPendingVacunaciones());
        QCOMPARE(doses.size(), 1);
        // The text returns character for character, including the ".000"; it is not parsed and
        // formatted again.
        QCOMPARE(doses[0].fechaAplicacion, QStringLiteral("2026-03-10T00:00:00.000"));
        QCOMPARE(doses[0].dosis, 1);
        QCOMPARE(doses[0].observaciones, std::nullopt);
        QCOMPARE(fx::rows(path, "SELECT typeof(fecha_aplicacion), typeof(created_at) FROM "
                                "vacunaciones_pendientes;"),
                 (QList<QStringList>{{"text", "integer"}}));
    }

    void integrityCheck_data() {
        // A key that selects the branch in `integrityCheck`, not always a real table name:
        // "notes-update" stands for an update of notes.
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("expected");

        // Of the absent columns only `cuerpo` is reported; `tratante` and `createdAt` may be NULL,
        // and an absent id is accepted. The message ends in a newline.
        QTest::newRow("note without cuerpo")
            << "notes" << true
            << QStringLiteral(
                   "Sorry, NotesCompanion(id: Value.absent(), matricula: Value(A1), "
                   "departamento: Value(Otra), tratante: Value.absent(), cuerpo: "
                   "Value.absent(), createdAt: Value.absent(), synced: Value(false), "
                   "uploadId: Value.absent(), legacyUploadId: Value.absent()) cannot be used "
                   "for that because: \n• cuerpo: ") +
                   kMissingText + '\n';
        // An update leaves absent columns alone, so the missing `cuerpo` and `departamento` are no
        // error here, unlike on insert. Only the explicit NULL in a required column is reported.
        QTest::newRow("NULL matricula on update")
            << "notes-update" << false
            << QStringLiteral("Sorry, NotesCompanion(id: Value.absent(), matricula: Value(null), "
                              "departamento: Value.absent(), tratante: Value.absent(), cuerpo: "
                              "Value.absent(), createdAt: Value.absent(), synced: "
                              "Value.absent(), uploadId: Value.absent(), legacyUploadId: "
                              "Value.absent()) cannot be used for that because: \n• matricula: ") +
                   kNotFullText + '\n';
        // Problems are gathered into one message in column order instead of stopping at the first.
        // Absent optional columns such as `lote` are not listed, nor is `synced`. `createdAt` is
        // present but NULL, hence its different text.
        QTest::newRow("empty dose, every required column in order")
            << "vacunaciones" << true
            << QStringLiteral(
                   "Sorry, VacunacionesPendientesCompanion(id: Value.absent(), matricula: "
                   "Value.absent(), nombreEstudiante: Value.absent(), campana: Value.absent(), "
                   "vacuna: Value.absent(), dosis: Value.absent(), lote: Value.absent(), "
                   "aplicadoPor: Value.absent(), fechaAplicacion: Value.absent(), "
                   "observaciones: Value.absent(), createdAt: Value(null), synced: "
                   "Value.absent(), uploadId: Value.absent(), campanaId: Value.absent(), "
                   "campanaNombre: Value.absent(), fileAccepted: Value.absent(), "
                   "recordState: Value.absent(), recordRefusal: Value.absent()) cannot be used "
                   "for that because: \n") +
                   "• matricula: " + kMissingText + "\n• campana: " + kMissingText +
                   "\n• vacuna: " + kMissingText + "\n• dosis: " + kMissingText +
                   "\n• fechaAplicacion: " + kMissingText + "\n• createdAt: " + kNotFullText + '\n';
        // Holds only the list of problems, without the companion's description, so this row is
        // compared by the end of the message. It mixes both kinds of failure in one card.
        QTest::newRow("card without correo, NULL nombre")
            << "health_records" << true
            << QStringLiteral("• nombreCompleto: ") + kNotFullText + "\n• correo: " + kMissingText +
                   '\n';
    }

    void integrityCheck() {
        QFETCH(QString, table);
        QFETCH(bool, inserting);
        QFETCH(QString, expected);
        AppDatabase db(newPath());
        // This insert must come before the counter is read: it makes the database open and create
        // its schema, and those statements would otherwise count as work done by the rejected
        // write.
        const qint64 existing = runTask(db.insertNote(aNote()));
        const qint64 before = db.statementsRun();
        QString text;
        try {
            if (table == "notes") {
                runTask(db.insertNote({.matricula = QStringLiteral("A1"),
                                       .departamento = QStringLiteral("Otra"),
                                       .synced = false}));
            } else if (table == "notes-update") {
                runTask(db.update(db.notes)
                            .where(db.notes.id, existing)
                            .write({.matricula = std::nullopt}));
            } else if (table == "vacunaciones") {
                runTask(db.into(db.vacunacionesPendientes).insert({.createdAt = std::nullopt}));
            } else {
                // The factory fills all the required fields, then two are spoiled in different
                // ways. `correo` needs `absent()` because assigning `nullopt` would make it a
                // present NULL.
                HealthRecordsCompanion card = HealthRecordsCompanion::insert("A1", "n", "c");
                card.nombreCompleto = std::nullopt;
                card.correo = Value<QString>::absent();
                runTask(db.into(db.healthRecords).insert(card));
            }
            QFAIL("expected an integrity failure");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::InvalidData);
            text = e.text();
        }
        if (table == "health_records")
            QVERIFY2(text.endsWith(" cannot be used for that because: \n" + expected),
                     qPrintable(text));
        else
            QCOMPARE(text, expected);
        // Compared before the select below, which is a statement of its own. An equal count means
        // the check failed before any SQL was sent.
        QCOMPARE(db.statementsRun(), before); // nothing ran, nothing written
        // One row with matricula A1 shows that no insert got through and that the rejected update
        // left its target intact.
        const QList<Note> notes = runTask(db.select(db.notes).get());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].matricula, QStringLiteral("A1"));
        Q_UNUSED(inserting);
    }

    void updateToNullOfOptionalColumn() {
        const QString path = newPath();
        AppDatabase db(path);
        const qint64 id = runTask(db.insertNote(aNote()));
        const qint64 changed =
            runTask(db.update(db.notes).where(db.notes.id, id).write({.tratante = std::nullopt}));
        // The write returns the number of rows changed, here the single one matched by id.
        QCOMPARE(changed, 1);
        // `departamento` was absent from the partial row, so the update must leave it as inserted.
        QCOMPARE(fx::rows(path, "SELECT tratante, departamento FROM notes;"),
                 (QList<QStringList>{{"NULL", "Consultorio médico"}}));
        // Present NULL is written, absent is left out: a note inserted without tratante.
        NotesCompanion absent = aNote();
        absent.tratante = Value<QString>::absent();
        runTask(db.insertNote(absent));
        // Two rows match: the first note, set to NULL by the update, and this one, whose column
        // was never given a value.
        QCOMPARE(fx::rows(path, "SELECT count(*) FROM notes WHERE tratante IS NULL;"),
                 (QList<QStringList>{{"2"}}));
    }

    void partialRows() {
        const HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            QStringLiteral("A1"), QStringLiteral("Tavio Runel"), QStringLiteral("t@u.mx"));
        // Only present fields appear, keyed by column name (`nombre_completo`) rather than member
        // name. The factory adds two values of its own: "[]" for the attachments and false for
        // `synced`.
        QCOMPARE(card.toColumns(), (ColumnMap{{"matricula", QStringLiteral("A1")},
                                              {"nombre_completo", QStringLiteral("Tavio Runel")},
                                              {"correo", QStringLiteral("t@u.mx")},
                                              {"expediente_adjuntos", QStringLiteral("[]")},
                                              {"synced", false}}));
        // Of the four extras only `edad` is taken over. The id stays absent, and "x" and true give
        // way to the factory's "[]" and false, so a caller cannot set these through `insert`.
        const HealthRecordsCompanion withAge = HealthRecordsCompanion::insert(
            "A1", "n", "c", {.id = 9, .edad = 20, .expedienteAdjuntos = "x", .synced = true});
        QCOMPARE(withAge.id.present(), false);
        QCOMPARE(withAge.edad.value(), std::optional<qint64>(20));
        QCOMPARE(withAge.expedienteAdjuntos.value(), std::optional<QString>("[]"));
        QCOMPARE(withAge.synced.value(), std::optional<bool>(false));

        const NotesCompanion synced{.synced = true};
        QCOMPARE(synced.toString(),
                 QStringLiteral("NotesCompanion(id: Value.absent(), matricula: Value.absent(), "
                                "departamento: Value.absent(), tratante: Value.absent(), cuerpo: "
                                "Value.absent(), createdAt: Value.absent(), synced: "
                                "Value(true), uploadId: Value.absent(), legacyUploadId: "
                                "Value.absent())"));
        QCOMPARE(synced, (NotesCompanion{.synced = true}));
        // Equal companions must hash alike, or hashed containers would miss them.
        QCOMPARE(qHash(synced), qHash(NotesCompanion{.synced = true}));
        QVERIFY(!(synced == NotesCompanion{.synced = false}));
        QVERIFY(!(NotesCompanion{.tratante = std::nullopt} == NotesCompanion{}));
        QVERIFY(NotesCompanion{} == NotesCompanion{});

        NotesCompanion dated{.createdAt = local(12, 30, 45, 678)};
        // A companion keeps the milliseconds in memory; they are cut off only when the value is
        // stored.
        QVERIFY(dated.toString().contains("createdAt: Value(2026-03-10 12:30:45.678)"));
        QCOMPARE(dated.toColumns().size(), 1);
        // A present NULL still yields an entry, with an empty `SqlValue` for NULL, so the column
        // is written. An absent field would yield no entry.
        QCOMPARE(NotesCompanion{.tratante = std::nullopt}.toColumns(),
                 (ColumnMap{{"tratante", SqlValue()}}));
        QCOMPARE(Value<QString>::absent().toString(), QStringLiteral("Value.absent()"));
    }

    void rowMapping() {
        const NotesTable& t = Tables::notes();
        // `upload_id` and `legacy_upload_id` are missing on purpose: mapping must accept a result
        // without these nullable columns. The integer 1 must become a true flag.
        const QVariantMap stored{{"id", 4},
                                 {"matricula", "A1"},
                                 {"departamento", "Otra"},
                                 {"tratante", QVariant()},
                                 {"cuerpo", "c"},
                                 {"created_at", QVariant()},
                                 {"synced", 1}};
        const Note note = t.map(stored);
        QCOMPARE(note.id, 4);
        QCOMPARE(note.createdAt, std::nullopt);
        QVERIFY(note.synced);
        // The same row with keys such as "n.id", as needed when several tables share one result.
        // `map` gets the bare "n" and supplies the dot itself.
        QVariantMap prefixed;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            prefixed.insert("n." + it.key(), it.value());
        QCOMPARE(t.map(prefixed, "n"), note);
    }

    void rowClasses() {
        HealthRecord a;
        a.id = 1;
        a.matricula = "A1";
        a.nombreCompleto = "Tavio Runel";
        a.correo = "t@u.mx";
        HealthRecord b = a;
        QCOMPARE(a, b);
        b.synced = true;
        QVERIFY(!(a == b));
        // Undoes the `synced` change, so that `alergias` is the only difference in the next
        // comparison.
        b = a;
        b.alergias = QString("");
        QVERIFY(!(a == b)); // absent is not the empty text
        QVERIFY(a.toString().startsWith("HealthRecord(id: 1, timestamp: null, matricula: A1, "));
        QVERIFY(a.toString().endsWith(", expedienteAdjuntos: null, synced: false, cloudBase: null, "
                                      "cloudConflict: null)"));
        // The first 59 characters are the opening up to the colon after `nombreCompleto`: 8 for
        // the brace and id, then 17 for each of the three next pieces. The keys are not
        // alphabetical, so a JSON type that sorts them would fail here.
        QCOMPARE(QString::fromStdString(a.toJson().dump()).left(59),
                 QStringLiteral(R"({"id":1,"timestamp":null,"matricula":"A1","nombreCompleto":)"));

        Note n;
        n.id = 3;
        n.matricula = "A1";
        n.departamento = "Otra";
        n.cuerpo = "c";
        QCOMPARE(QString::fromStdString(n.toJson().dump()),
                 QStringLiteral(R"({"id":3,"matricula":"A1","departamento":"Otra",)"
                                R"("tratante":null,"cuerpo":"c","createdAt":null,"synced":false,)"
                                R"("uploadId":null,"legacyUploadId":null})"));
        QCOMPARE(n.toString(), QStringLiteral("Note(id: 3, matricula: A1, departamento: Otra, "
                                              "tratante: null, cuerpo: c, createdAt: null, "
                                              "synced: false, uploadId: null, "
                                              "legacyUploadId: null)"));

        Cita c;
        c.inicio = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        c.fin = QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC);
        // JSON carries date-times as epoch milliseconds, while the database file holds seconds.
        // The -1 for `fin` is thus one millisecond before the epoch; mixing up the two units would
        // be wrong by a factor of 1000.
        QCOMPARE(c.toJson()["inicio"], OJson(0));
        QCOMPARE(c.toJson()["fin"], OJson(-1));
        Cita localEpoch = c;
        // `QDateTime` itself calls these two equal, so row equality has to compare the time spec
        // as well as the instant.
        localEpoch.inicio = c.inicio.toLocalTime();
        QVERIFY(!(c == localEpoch)); // the same instant, but one UTC and one local

        VacunacionesPendiente v;
        v.createdAt = local(10, 0, 0);
        QVERIFY(v.toJson()["createdAt"].is_number_integer());
        // Never assigned, yet it must still be a JSON string and not null, since the field is not
        // optional.
        QVERIFY(v.toJson()["fechaAplicacion"].is_string());
    }

    void equalRowsFromTwoQueriesShareHashes() {
        AppDatabase db(newPath());
        runTask(db.insertNote(aNote()));
        runTask(db.insertNote(aNote("B2")));
        const QList<Note> first = runTask(db.getPendingNotes());
        const QList<Note> second = runTask(db.select(db.notes).get());
        // List equality depends on order, so both queries must also return the rows in the same
        // sequence.
        QCOMPARE(first, second);
        // Lookup needs `qHash` and `==` to agree: the rows of the second query are separate
        // objects and are found only if both work on the values.
        QSet<Note> set(first.begin(), first.end());
        for (const Note& n : second)
            QVERIFY(set.contains(n));
        QCOMPARE(qHash(first[0]), qHash(second[0]));
        QCOMPARE(set.size(), 2);
    }
};

// Runs on `QCoreApplication`, so no display is needed. The moc include after it is required
// because the `Q_OBJECT` class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDbValues)
#include "test_db_values.moc"
