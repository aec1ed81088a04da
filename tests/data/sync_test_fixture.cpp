/*
 * Extends the backend fixture with a database file in a temporary folder, and turns what the
 * server received into short lines a test can compare. startSyncTest and endSyncTest wrap the base
 * fixture's startTest and endTest, so they too belong between startCase and endCase. Seeding
 * inserts rows straight into the tables and blocks until each insert has returned its row id.
 * After a synchronisation, uploads shows what was sent and pendingTotal what is left.
 */
#include "sync_test_fixture.h"

namespace synctest {

// Local time in March 2026, the month of kStart: at(12, 9, 30) is 12 March, 09:30.
QDateTime at(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// Running<T> keeps its result in an optional<T>, which cannot hold void, so a finished task yields
// true.
QCoro::Task<bool> voidAsBool(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// An exception passes through voidAsBool to driveTask, which sets threw and leaves value empty.
std::shared_ptr<Running<bool>> startVoid(QCoro::Task<> task) {
    return start<bool>(voidAsBool(std::move(task)));
}

QString SyncFixture::dbPath() const {
    return dir->filePath(AppDatabase::fileName());
}

void SyncFixture::startSyncTest() {
    startTest();
    dir = std::make_unique<QTemporaryDir>();
    Folders::setOverride(Folders::Kind::Documents, dir->path());
    // dbPath reads dir, so the folder has to exist by now.
    db = std::make_unique<AppDatabase>(dbPath());
}

void SyncFixture::endSyncTest() {
    // A test may already have reset db itself, for instance to reopen the file.
    if (db)
        runTask(db->close());
    db.reset();
    endTest();
    Folders::setOverride(Folders::Kind::Documents, QString());
    // Goes last, because QTemporaryDir deletes the folder with the database file, and endTest may
    // still be finishing abandoned requests.
    dir.reset();
}

qint64 SyncFixture::addCard(const QString& matricula, bool synced) {
    HealthRecordsCompanion card = HealthRecordsCompanion::insert(
        matricula, QStringLiteral("Alumno ") + matricula, matricula + QStringLiteral("@x.mx"),
        {.timestamp = at(1, 8), .edad = 20, .sexo = QStringLiteral("Femenino")});
    card.synced = synced;
    return runTask(db->into(db->healthRecords).insert(card));
}

// Without a tratante the column gets a default Value, not an empty text.
qint64 SyncFixture::addNote(const QString& matricula, std::optional<QString> tratante,
                            bool synced) {
    NotesCompanion note = NotesCompanion::insert(
        matricula, QStringLiteral("Consultorio médico"), QStringLiteral("Nota de ") + matricula,
        tratante ? Value<QString>(*tratante) : Value<QString>(), at(2, 10));
    note.synced = synced;
    return runTask(db->into(db->notes).insert(note));
}

qint64 SyncFixture::addCita(const QString& matricula, bool synced) {
    return runTask(db->into(db->citas).insert({.matricula = matricula,
                                               .inicio = at(12, 9),
                                               .fin = at(12, 9, 30),
                                               .motivo = QStringLiteral("Revisión ") + matricula,
                                               .estado = QStringLiteral("programada"),
                                               .createdAt = at(3, 11),
                                               .synced = synced}));
}

qint64 SyncFixture::addDose(const QString& matricula, bool synced) {
    return runTask(db->into(db->vacunacionesPendientes)
                       .insert({.matricula = matricula,
                                .nombreEstudiante = QStringLiteral("Alumno ") + matricula,
                                .campana = QStringLiteral("Campaña invierno"),
                                .vacuna = QStringLiteral("Influenza"),
                                .dosis = 1,
                                .fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000"),
                                .createdAt = at(5, 9),
                                .synced = synced}));
}

// Adds four rows per matrícula, one of each kind: a count of 3 gives 12 unsynced rows, and 0 gives
// none.
void SyncFixture::seedAllKinds(int count) {
    for (int i = 1; i <= count; ++i) {
        const QString m = QStringLiteral("A%1").arg(i);
        addCard(m);
        addNote(m);
        addCita(m);
        addDose(m);
    }
}

// Four separate queries, not one snapshot, so the sum is exact only while nothing else writes.
int SyncFixture::pendingTotal() {
    return runTask(db->getPendingRecords()).size() + runTask(db->getPendingNotes()).size() +
           runTask(db->getPendingCitas()).size() + runTask(db->getPendingVacunaciones()).size();
}

QStringList SyncFixture::uploads() const {
    QStringList out;
    for (const RecordedRequest& r : backend.requests()) {
        if (r.method != "POST" && r.method != "PUT")
            continue;
        const std::optional<OJson> body = Json::parse(QByteArray::fromStdString(r.body));
        // A body that is not a JSON object or has no matrícula still gives an entry, with nothing
        // after the kind, as in "nota ".
        const QString m = body && body->is_object() && body->contains("matricula")
                              ? Json::qt(body->at("matricula").get<std::string>())
                              : QString();
        const std::string path = r.path();
        // Below "/carnet/" only a PUT counts as a card, so a POST there that ends in "/vacunacion"
        // still reaches the dose branch. A path that matches no branch is left out.
        if (path == "/carnet" || (r.method == "PUT" && path.starts_with("/carnet/")))
            out << QStringLiteral("carnet ") + m;
        else if (path == "/notas")
            out << QStringLiteral("nota ") + m;
        else if (path == "/citas")
            out << QStringLiteral("cita ") + m;
        else if (path.ends_with("/vacunacion"))
            out << QStringLiteral("vacuna ") + m;
    }
    return out;
}

// Qt lists connections for the whole process, so the fixture's own open db is counted too.
int SyncFixture::openDbConnections() {
    int n = 0;
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("zintra_db_")))
            ++n;
    return n;
}

// Matches a whole console line exactly, not a part of one; consoleCount does the same.
bool SyncFixture::consoleHas(const QString& line) const {
    return console.contains(line);
}
int SyncFixture::consoleCount(const QString& line) const {
    return int(console.count(line));
}

} // namespace synctest
