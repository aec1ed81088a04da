#pragma once

#include <QColor>
#include <QList>
#include <QString>

struct SyncResult;

// What the dashboard's quick synchronisation tells about one run: the icon of the title and
// the lines under it (a line with `divider` set is the rule between the totals and the kinds).
struct QuickSyncReport {
    struct Line {
        QString text;
        QColor color; // invalid: the body colour
        bool divider = false;
    };

    // Some item failed, or a dose that went leaves the nurse something to do: orange warning
    // icon, else green check.
    bool warning = false;
    QList<Line> lines;

    static QuickSyncReport from(const SyncResult& result);
};
