#pragma once

#include "ui/page.h"

class AppDatabase;

// A plain page standing in for a screen this build does not have yet: the common app bar and
// one centred line saying that `title` is not available.
class PlaceholderScreen : public Page {
    Q_OBJECT
public:
    PlaceholderScreen(AppDatabase* db, const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // "«<title>» todavía no está disponible en esta versión."
    static QString messageFor(const QString& title);

private:
    QString m_title;
};
