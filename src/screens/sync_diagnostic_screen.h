#pragma once

#include "data/api_payloads.h"
#include "data/db_rows.h"
#include "screens/maintenance/diagnostic_step.h"
#include "ui/page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class QProgressBar;
class QVBoxLayout;

// "Diagnóstico de Sincronización": uploads one health card step by step and shows why a step
// fails: the stored token, the backend's health check, the card's two required values, the
// upload itself (under the synchronisation guard: while a run holds it the step fails and sends
// nothing) and, after a successful upload, marking the card synced. A refused upload is
// explained from the lines the upload wrote into the synchronisation trace. The run starts
// when the page opens; the page closes with true only through "Cerrar", which it offers when
// every step succeeded.
//
// A run keeps the database and the card in its own locals. When the page is closed mid-run it
// starts no further step, but an upload already under way finishes and, when the backend
// accepted it, the card is still marked synced; no widget of the closed page is touched.
class SyncDiagnosticScreen : public Page {
    Q_OBJECT
public:
    SyncDiagnosticScreen(AppDatabase* db, HealthRecord record, QWidget* parent = nullptr);

    const HealthRecord& record() const { return m_record; }
    const QList<DiagnosticStep>& steps() const { return m_steps; }
    bool isRunning() const { return m_isRunning; }
    bool isComplete() const { return m_isComplete; }
    bool hasErrors() const { return m_hasErrors; }

    // The explanation of a refused upload, chosen from the trace.
    static QString explainRefusal(const QString& trace);
    // The report that "Copiar" puts on the clipboard.
    QString buildReport() const;

private:
    using StepAction = std::function<QCoro::Task<QString>()>;

    QCoro::Task<> runDiagnostics();
    // Shows the step, waits 300 ms and runs its action; true when it succeeded. A page closed
    // by then runs the action only when `runWhenClosed` (marking an uploaded card).
    static QCoro::Task<bool> addStep(QPointer<SyncDiagnosticScreen> self, QString title,
                                     StepAction action, bool runWhenClosed = false);
    void copyLogsToClipboard();
    QCoro::Task<> saveLogsToFile();

    int appendStep(const QString& title);
    void completeStep(int index, bool success, const QString& message);
    void render();
    QWidget* buildStepCard(const DiagnosticStep& step, int number);
    QWidget* buildBottomPanel();

    AppDatabase* db;
    HealthRecord m_record;
    QList<DiagnosticStep> m_steps;
    bool m_isRunning = false;
    bool m_isComplete = false;
    bool m_hasErrors = false;

    QVBoxLayout* m_stepsLayout;
    QVBoxLayout* m_panelLayout;
    QWidget* m_panel = nullptr;
    QProgressBar* m_progress;
};
