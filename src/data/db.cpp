#include "data/db.h"

AppDatabase::AppDatabase() : AppDatabase(QString()) {}

AppDatabase::AppDatabase(QString filePath)
    : healthRecords(Tables::healthRecords()), notes(Tables::notes()), citas(Tables::citas()),
      vacunacionesPendientes(Tables::vacunacionesPendientes()), m_queue(std::move(filePath)) {}

AppDatabase::~AppDatabase() = default;

QCoro::Task<> AppDatabase::discardCount(QCoro::Task<qint64> task) {
    co_await std::move(task);
}

QCoro::Task<QList<HealthRecord>> AppDatabase::getPendingRecords() {
    return select(healthRecords).where(healthRecords.synced, false).get();
}

QCoro::Task<QList<VacunacionesPendiente>> AppDatabase::getPendingVacunaciones() {
    return select(vacunacionesPendientes).where(vacunacionesPendientes.synced, false).get();
}

QCoro::Task<QList<Cita>> AppDatabase::getPendingCitas() {
    return select(citas).where(citas.synced, false).get();
}

QCoro::Task<QList<Note>> AppDatabase::getPendingNotes() {
    return select(notes).where(notes.synced, false).get();
}

QCoro::Task<QList<HealthRecord>> AppDatabase::getAllRecordsWithSyncStatus() {
    return select(healthRecords).get();
}

QCoro::Task<> AppDatabase::markRecordAsSynced(qint64 id) {
    return discardCount(update(healthRecords).where(healthRecords.id, id).write({.synced = true}));
}

QCoro::Task<> AppDatabase::markVacunacionAsSynced(qint64 id) {
    return discardCount(update(vacunacionesPendientes)
                            .where(vacunacionesPendientes.id, id)
                            .write({.synced = true}));
}

QCoro::Task<> AppDatabase::markCitaAsSynced(qint64 id) {
    return discardCount(update(citas).where(citas.id, id).write({.synced = true}));
}

QCoro::Task<> AppDatabase::markNoteAsSynced(qint64 id) {
    return discardCount(update(notes).where(notes.id, id).write({.synced = true}));
}

QCoro::Task<qint64> AppDatabase::insertNote(NotesCompanion note) {
    return into(notes).insert(std::move(note));
}

QCoro::Task<> AppDatabase::markRecordAsPending(qint64 id) {
    return discardCount(update(healthRecords).where(healthRecords.id, id).write({.synced = false}));
}

QCoro::Task<> AppDatabase::close() {
    // Nothing of `this` is touched after the suspension: the owner may already be gone.
    QFuture<void> closed = m_queue.close();
    co_await closed;
}
