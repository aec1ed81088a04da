#pragma once

#include "paired_figure.h"
#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"

#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace testsupport {

// What the benchmarks' command lines share:
//   --log      keeps the console lines of the run (off by default: stderr to a terminal would
//              measure the terminal);
//   --keyring  the platform keyring instead of the in-memory store (needs a session keyring);
//   --rounds N the paired rounds of each figure, never fewer than bench::kMinRounds (five: a
//              median of fewer says little on a shared machine), through rounds() or option();
//   other whole-number options through option().
// The chosen secure store is installed for as long as this object lives. (The time zone is
// pinned before main() in every benchmark: bench/pinned_time_zone.cpp.)
class BenchSession {
public:
    explicit BenchSession(const QStringList& args) : m_args(args) {
        if (!args.contains(QStringLiteral("--log")))
            QLoggingCategory::setFilterRules(QStringLiteral("zintra.*.info=false"));
        if (args.contains(QStringLiteral("--keyring"))) {
            m_keyring = std::make_unique<KeychainSecureStore>(QStringLiteral("zintra-bench"));
            SecureStore::setInstance(m_keyring.get());
        } else {
            SecureStore::setInstance(&m_memoryStore);
        }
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

private:
    QStringList m_args;
    MemorySecureStore m_memoryStore;
    std::unique_ptr<KeychainSecureStore> m_keyring;
};

} // namespace testsupport
