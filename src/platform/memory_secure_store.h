#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QStringList>

// In-memory secure store for tests. While setFailing(true) is in force every operation
// throws SecureStoreError, as a locked or missing keyring would.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, std::optional<QString> value) override;
    QCoro::Task<> remove(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    // Writes (and removals) of these keys throw; everything else works.
    void setFailingWrites(QStringList keys) { m_failingWrites = std::move(keys); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    QHash<QString, QString> entries() const { return m_values; }
    void clear() {
        noteChange();
        m_values.clear();
    }

private:
    void check() const;
    QHash<QString, QString> m_values;
    bool m_failing = false;
    QStringList m_failingWrites;
};
