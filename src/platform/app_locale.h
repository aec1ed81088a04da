#pragma once

#include <QString>

class QCoreApplication;

// The language of what Qt itself supplies. Every text of the application's own screens is
// written in Spanish; this makes the rest Spanish too: the default locale becomes Spanish
// (Spain), which the standard dialogs and number and date controls follow, and Qt's own
// Spanish translations (the "qtbase" catalogue: buttons of the standard dialogs, network error
// texts) are installed on the application. Our own texts are not translated: they carry no
// translation context of Qt's.
namespace AppLocale {
// Sets the locale and loads Qt's Spanish catalogue from `folder` (by default Qt's own
// translations folder). Returns false, with one console line, when the catalogue is missing:
// Qt's texts then stay in English and nothing else changes.
bool install(QCoreApplication& app, const QString& folder = QString());
// Qt's translations folder.
QString qtTranslationsFolder();
} // namespace AppLocale
