#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

// The detail dialogs behind the "Detalles" and "Ver todos" actions of the workspace's bars.

// "Error detallado": the error, "\n\nStack trace:\n" and the call stack, scrollable and
// selectable, with "Cerrar".
QCoro::Task<> showErrorDetails(QWidget* parent, QString error, QString stackTrace);

// `title` over one line "• " + entry per error, in order, whole, scrollable, with "Cerrar".
QCoro::Task<> showSyncErrors(QWidget* parent, QString title, QStringList errors);
