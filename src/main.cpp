#include "platform/app_settings.h"
#include "screens/app_startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(AppSettings::organisationName());
    QCoreApplication::setApplicationName(AppSettings::applicationName());
    AppSettings::setCurrent(AppSettings::load());

    AppStartup startup;
    startup.run();
    return app.exec();
}
