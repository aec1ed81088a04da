#pragma once

#include "ui/icons.h"
#include "ui/page.h"

#include <QColor>

class AppDatabase;
struct ChangelogEntry;

// "Acerca de": the running version, three fixed information cards, the newest entries of the
// version history and a button that copies a short version report. Everything about the
// version comes from VersionService, which start-up has loaded.
class AboutScreen : public Page {
    Q_OBJECT
public:
    explicit AboutScreen(AppDatabase* db, QWidget* parent = nullptr);

    // The report the copy action puts on the clipboard; empty without version information.
    static QString versionReport();

private:
    void copyInfo();
    QWidget* buildInfoCard(const QColor& color, Mdi::Glyph icon, const QString& title,
                           const QString& subtitle);
    QWidget* buildChangelogCard(const ChangelogEntry& entry, bool isCurrent);

    AppDatabase* db;
};
