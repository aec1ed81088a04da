// The offline password hash (10,000 rounds of SHA-256) runs on the UI thread once per online
// sign-in and up to twice per offline attempt; this shows what one costs, which should stay
// well under the 100 ms a user notices as a pause.
#include "data/offline_manager.h"
#include "platform/app_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    AppSettings settings;
    settings.offlineHashSuffix = AppSettings::defaultOfflineHashSuffix();
    AppSettings::setCurrent(settings);
    const QString salt =
        OfflineManager::saltFor(QStringLiteral("medico"), QStringLiteral("zintra-brenca"));
    const int rounds = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        OfflineManager::hashPassword(QStringLiteral("medico123"), salt);
    std::printf("offline hash: %.2f ms each (%d hashes)\n",
                double(timer.nsecsElapsed()) / 1e6 / rounds, rounds);
    return 0;
}
