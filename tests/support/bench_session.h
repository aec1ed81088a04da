#pragma once

#include "paired_figure.h"
#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

// What the benchmarks' command lines share:
//   --log           keeps the console lines of the run (off by default: stderr to a terminal
//                   would measure the terminal);
//   --memory-store  (a benchmark whose path reads the keyring) the in-memory store instead of
//                   the platform keyring, which such a benchmark uses by default, as the
//                   application does: it needs a Secret Service on the session bus (run it
//                   under scripts/test-session for a private one), and says so and stops when
//                   none answers;
//   --rounds N      the paired rounds of each figure, never fewer than bench::kMinRounds (five:
//                   a median of fewer says little on a shared machine), through rounds() or
//                   option();
//   other whole-number options through option().
// The chosen secure store is installed for as long as this object lives. Temporary folders go
// under TMPDIR (tempTemplate()). (The time zone is pinned before main() in every benchmark:
// bench/pinned_time_zone.cpp.)
class BenchSession {
public:
    enum class Keyring { NotRead, Read };

    explicit BenchSession(const QStringList& args, Keyring keyring = Keyring::NotRead)
        : m_args(args) {
        if (!args.contains(QStringLiteral("--log")))
            QLoggingCategory::setFilterRules(QStringLiteral("zintra.*.info=false"));
        if (keyring == Keyring::Read && !args.contains(QStringLiteral("--memory-store"))) {
            m_keyring = std::make_unique<KeychainSecureStore>(QStringLiteral("zintra-bench"));
            if (!keyringAnswers(*m_keyring)) {
                std::fprintf(stderr,
                             "No keyring answers on the session bus: run the benchmark under "
                             "scripts/test-session (a private one), or with --memory-store to "
                             "measure with the secure store in memory.\n");
                std::exit(2);
            }
            SecureStore::setInstance(m_keyring.get());
        } else {
            SecureStore::setInstance(&m_memoryStore);
        }
        if (keyring == Keyring::Read)
            std::printf("secure store: %s\n",
                        m_keyring ? "the platform keyring (Secret Service on the session bus)"
                                  : "in memory (--memory-store)");
    }
    ~BenchSession() { SecureStore::setInstance(nullptr); }
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    int option(const char* name, int fallback) const {
        const qsizetype at = m_args.indexOf(QString::fromLatin1(name));
        const int value = at >= 0 ? m_args.value(at + 1).toInt() : fallback;
        return qstrcmp(name, "--rounds") == 0 ? std::max(value, bench::kMinRounds) : value;
    }
    // The rounds asked for with --rounds (else `fallback`), at least bench::kMinRounds.
    int rounds(int fallback = bench::kMinRounds) const { return option("--rounds", fallback); }
    bool flag(const char* name) const { return m_args.contains(QString::fromLatin1(name)); }
    // The platform keyring in use, or none (the in-memory store).
    KeychainSecureStore* keyring() const { return m_keyring.get(); }
    SecureStore& memoryStore() { return m_memoryStore; }

    // A QTemporaryDir template for a folder of the benchmark's own under TMPDIR.
    static QString tempTemplate(const char* name) {
        return QDir::tempPath() + QStringLiteral("/bench-") + QString::fromLatin1(name) +
               QStringLiteral("-XXXXXX");
    }

private:
    // A write and a read of a throw-away entry.
    static bool keyringAnswers(KeychainSecureStore& store) {
        try {
            const QString key = QStringLiteral("bench_probe");
            runTask(store.write(key, QStringLiteral("1")), std::chrono::seconds(20));
            const bool ok = runTask(store.read(key), std::chrono::seconds(20)) ==
                            std::optional<QString>(QStringLiteral("1"));
            runTask(store.remove(key), std::chrono::seconds(20));
            return ok;
        } catch (...) {
            return false;
        }
    }

    QStringList m_args;
    MemorySecureStore m_memoryStore;
    std::unique_ptr<KeychainSecureStore> m_keyring;
};

} // namespace testsupport
