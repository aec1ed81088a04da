#pragma once

#include <QString>

// The standard folders the system writes to. Tests point them at temporary folders.
namespace Folders {
enum class Kind { Documents, ApplicationSupport, Temporary, Downloads };

QString documents();
QString applicationSupport();
QString temporary();
QString downloads();
QString path(Kind kind);

// An empty path removes the override.
void setOverride(Kind kind, const QString& path);
} // namespace Folders
