#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// The dialog "Autorización de supervisor" that guards the editing of a local note. True only
// when "Validar" is pressed while the typed key, trimmed, equals the `supervisorKey` setting,
// trimmed, letter for letter (same case); the comparison takes the same time wherever the
// texts differ. No key configured: never true, and instead of asking for a key the dialog says
// that unlocking needs one in the settings file, naming the file. Enter in the field, "Cancelar",
// Escape or closing the dialog give false without looking at the key. The key is never shown (each
// character is a "•"), logged or kept after the dialog. Never throws.
QCoro::Task<bool> askSupervisorPass(QWidget* parent);

// A supervisor key is set in the settings in force.
bool supervisorKeyConfigured();
// What the prompt says when none is set; the settings file's path follows it.
QString supervisorKeyMissingText();
