#pragma once

#include "ui/page.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class ErrorState;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "Limpieza de Datos Locales": how much the local database holds, and the deletion of clinical
// notes the backend already has (older than 30, 60 or 90 days, or all of them). The only rows
// it ever deletes are rows of `notes` whose `synced` is set; pending notes, health cards,
// appointments and vaccine doses are never touched. Every deletion is confirmed first.
class DatabaseCleanerScreen : public Page {
    Q_OBJECT
public:
    explicit DatabaseCleanerScreen(AppDatabase* db, QWidget* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    // "expedientes", "notas", "vacunas" and "pendientes_sync" once read; empty before.
    const QMap<QString, int>& stats() const { return m_stats; }
    // The error of the last read of the statistics, shown in place of the counts; none after
    // a read that succeeded.
    const std::optional<QString>& statsError() const { return m_statsError; }

private:
    QCoro::Task<> loadStats();
    QCoro::Task<> cleanOldNotes(int days);
    QCoro::Task<> clearAllSyncedNotes();
    QCoro::Task<int> getPendingNotesCount();
    QCoro::Task<bool> showConfirmDialog(QString title, QString message, bool isDangerous = false);

    QWidget* buildStatsCard();
    QWidget* buildStatRow(const QString& label, const QString& key, bool isWarning = false);
    QWidget* buildCleanOption(const QString& title, const QString& subtitle, char32_t icon,
                              QRgb color, std::function<void()> onTap,
                              const QList<QPushButton*>& buttons = {});
    QPushButton* buildCleanButton(const QString& label, std::function<void()> action);
    QWidget* buildInfoCard();

    void setLoading(bool loading);
    void renderStats();
    // A read that a clean-up needs before it asks failed: said in a snack bar.
    void reportReadFailure(const QString& error);

    AppDatabase* db;
    bool m_isLoading = false;
    QMap<QString, int> m_stats;
    std::optional<QString> m_statsError;

    QStackedWidget* m_stack;
    QVBoxLayout* m_statsLayout = nullptr;
    QWidget* m_statRows = nullptr;
    ErrorState* m_statsErrorState = nullptr;
    QMap<QString, QLabel*> m_statValues;
    QMap<QString, bool> m_statWarns;
};
