#pragma once

#include "data/db_rows.h"
#include "data/sync_result.h"
#include "ui/page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;

// "Datos Pendientes de Sincronizar": every health card, note, appointment and vaccine dose of
// the local database that the backend has not accepted yet. From here the user uploads all of
// it at once, opens the upload diagnosis of one health card, and, in a maintenance dialog of
// all health cards, marks an uploaded card as pending again or removes the uploaded cards
// from the local database. The database stays the caller's.
class PendingSyncScreen : public Page {
    Q_OBJECT
public:
    explicit PendingSyncScreen(AppDatabase* db, QWidget* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool isSyncing() const { return m_isSyncing; }
    // The error of the last read of the pending lists, shown in place of the lists; none after
    // a read that succeeded.
    const std::optional<QString>& loadError() const { return m_loadError; }
    const QList<HealthRecord>& pendingRecords() const { return m_pendingRecords; }
    const QList<Note>& pendingNotes() const { return m_pendingNotes; }

private:
    QCoro::Task<> loadPendingData();
    QCoro::Task<> syncAll();
    QCoro::Task<> showAllRecordsDebug();
    QCoro::Task<> diagnose(HealthRecord record);
    QCoro::Task<> markAsPending(QPointer<QDialog> dialog, qint64 id, QString matricula);
    QCoro::Task<> clearSyncedRecords(QPointer<QDialog> dialog, QList<HealthRecord> listed);

    QWidget* buildSection(const QString& title, int count, const QStringList& items);
    QWidget* buildCarnetsSection();
    // One kind's line of the result; a kind with failures says why under its counts.
    QWidget* buildResultRow(const QString& label, int synced, int failed, const QString& reason);
    QWidget* buildSummaryCard(int total);
    void showResultDialog(const SyncResult& result);
    void reportMaintenanceFailure(const QString& error);

    void setLoading(bool loading);
    void rebuild();
    void updateSyncButton();

    AppDatabase* db;
    bool m_isLoading = true;
    bool m_isSyncing = false;
    std::optional<QString> m_loadError;
    QList<HealthRecord> m_pendingRecords;
    QList<Note> m_pendingNotes;
    QList<Cita> m_pendingCitas;
    QList<VacunacionesPendiente> m_pendingVacunaciones;

    QVBoxLayout* m_bodyLayout;
    QWidget* m_body = nullptr;
    QPushButton* m_syncButton = nullptr;
    Spinner* m_syncSpinner = nullptr;
    QLabel* m_syncIcon = nullptr;
    QLabel* m_syncText = nullptr;
};
