/*
 * Switches the process to the Spanish locale first and then adds Qt's own catalogue, so the locale
 * stays in force even when the catalogue fails to load.
 */
#include "platform/app_locale.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString AppLocale::qtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool AppLocale::install(QCoreApplication& app, const QString& folder) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    QLocale::setDefault(spanish);
    // The application is the parent because installTranslator() takes no ownership.
    auto* qtbase = new QTranslator(&app);
    const QString from = folder.isEmpty() ? qtTranslationsFolder() : folder;
    // Tries the most specific name first, such as qtbase_es_ES, then shorter ones such as
    // qtbase_es.
    if (!qtbase->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"), from)) {
        delete qtbase;
        Console::line(QStringLiteral("⚠️ No se encontraron las traducciones de Qt en español; "
                                     "los textos propios de Qt se mostrarán en inglés"));
        return false;
    }
    app.installTranslator(qtbase);
    return true;
}
