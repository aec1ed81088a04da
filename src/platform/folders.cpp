/*
 * Turns a folder kind into a path: an entry in the overrides map wins, otherwise Qt's standard
 * location is asked anew on each call. The four named functions go through path(), so one
 * setOverride() reaches them too. Nothing here creates the folder.
 */
#include "platform/folders.h"

#include <QHash>
#include <QStandardPaths>

namespace {
// The map is shared without a lock, so setOverride() must not run while another thread asks for a
// path.
QHash<int, QString>& overrides() {
    static QHash<int, QString> map;
    return map;
}
} // namespace

namespace Folders {

QString path(Kind kind) {
    const QString o = overrides().value(static_cast<int>(kind));
    if (!o.isEmpty())
        return o;
    switch (kind) {
    case Kind::Documents:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case Kind::ApplicationSupport:
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    case Kind::Temporary:
        return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    case Kind::Downloads:
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    return {};
}

QString documents() { return path(Kind::Documents); }
QString applicationSupport() { return path(Kind::ApplicationSupport); }
QString temporary() { return path(Kind::Temporary); }
QString downloads() { return path(Kind::Downloads); }

void setOverride(Kind kind, const QString& p) {
    if (p.isEmpty())
        overrides().remove(static_cast<int>(kind));
    else
        overrides().insert(static_cast<int>(kind), p);
}

} // namespace Folders
