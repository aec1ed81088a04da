// The offline password hash (10,000 rounds of SHA-256) runs on the UI thread once per online
// sign-in and up to twice per offline attempt, so one must stay well under the 100 ms a user
// notices as a pause. Beside it, paired round by round, a plain loop doing the same rounds
// straight through OpenSSL on a 32-byte buffer (no allocation per round); the side that runs
// first alternates from round to round.
// Goal: one hash under 100 ms (ours; the loop is shown for scale).
// Run by hand: build/bench/bench_offline_hash [--rounds N] (default and least 5)
#include "data/offline_manager.h"
#include "paired_figure.h"
#include "platform/app_settings.h"
#include "support/bench_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <openssl/sha.h>

namespace {
constexpr int kHashesPerRound = 10;

// The same hash as a plain loop computes it: SHA-256 of password and salt, then of the digest
// again, 10,000 digests in all, in base64.
QByteArray plainHash(const QByteArray& passwordAndSalt) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(passwordAndSalt.constData()),
           size_t(passwordAndSalt.size()), digest);
    for (int round = 1; round < 10000; ++round)
        SHA256(digest, sizeof digest, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toBase64();
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    AppSettings settings;
    settings.offlineHashSuffix = AppSettings::defaultOfflineHashSuffix();
    AppSettings::setCurrent(settings);
    const QString password = QStringLiteral("medico123");
    const QString salt =
        OfflineManager::saltFor(QStringLiteral("medico"), QStringLiteral("zintra-brenca"));
    const QByteArray input = password.toUtf8() + salt.toUtf8();
    if (OfflineManager::hashPassword(password, salt).toLatin1() != plainHash(input)) {
        std::fprintf(stderr, "bench_offline_hash: the two sides give different hashes\n");
        return 2;
    }
    bench::PairedFigure figure("offline password hash", "ms a hash",
                               bench::PairedFigure::Better::Lower, 100,
                               bench::PairedFigure::GoalOn::Ours);
    figure.strictly();
    auto timeOurs = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kHashesPerRound; ++i)
            OfflineManager::hashPassword(password, salt);
        return timer.nsecsElapsed() / 1e6 / kHashesPerRound;
    };
    auto timePlain = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kHashesPerRound; ++i)
            plainHash(input);
        return timer.nsecsElapsed() / 1e6 / kHashesPerRound;
    };
    for (int round = 0; round < session.rounds(); ++round) {
        // Which side goes first alternates, so neither always meets a cold cache or a CPU
        // still raising its clock.
        double ours = 0;
        double plain = 0;
        if (round % 2 == 0) {
            ours = timeOurs();
            plain = timePlain();
        } else {
            plain = timePlain();
            ours = timeOurs();
        }
        figure.add(ours, plain);
    }
    return figure.print("plain OpenSSL loop") ? 0 : 1;
}
