#include "platform/app_locale.h"
#include "platform/app_settings.h"
#include "platform/preferences.h"
#include "screens/app_startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppLocale::install(app);
    QCoreApplication::setOrganizationName(AppSettings::organisationName());
    QCoreApplication::setApplicationName(AppSettings::applicationName());
    AppSettings::setCurrent(AppSettings::load());
    SettingsPreferences::setAsideIfUnreadable();

    AppStartup startup;
    startup.run();
    return app.exec();
}
