#include "platform/app_locale.h"
#include "platform/app_settings.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/local_time_zone.h"
#include "platform/preferences.h"
#include "screens/shell/app_startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int main(int argc, char* argv[]) {
    // First: no other thread may be reading the environment while it changes.
    LocalTimeZone::pinSystemZone();
    QApplication app(argc, argv);
    AppLocale::install(app);
    QCoreApplication::setOrganizationName(AppSettings::organisationName());
    QCoreApplication::setApplicationName(AppSettings::applicationName());

    // One copy per user: a second one would upload every pending row a second time.
    InstanceLock instance(Folders::applicationSupport());
    if (!instance.acquire()) {
        const QString text = QStringLiteral("ZINTRA BRENCA ya está abierto");
        auto* notice =
            new QMessageBox(QMessageBox::Information, QStringLiteral("ZINTRA BRENCA"), text);
        notice->setTextFormat(Qt::PlainText);
        notice->setAccessibleName(text);
        notice->addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        notice->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(notice, &QMessageBox::finished, &app, &QCoreApplication::quit);
        notice->show();
        app.exec();
        return 1;
    }

    AppSettings::setCurrent(AppSettings::load());

    int code = 0;
    {
        AppStartup startup;
        startup.run();
        code = app.exec();
    }
    // The window is gone: the preferences writer finishes what quitting handed it (and any
    // change made since), so every change is on disk before the process ends.
    try {
        Preferences::instance().flush();
    } catch (...) {
        // The store's own console line names the failure.
    }
    return code;
}
