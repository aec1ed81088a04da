#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// The per-user encrypted key-value store (the platform keyring). A missing entry reads as
// absent; deleting a missing entry succeeds; writing an absent value removes the entry.
// Other failures throw SecureStoreError to the awaiting caller.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, std::optional<QString> value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    static SecureStore& instance();
    // Not owned. nullptr restores the keyring-backed store.
    static void setInstance(SecureStore* store);

    // Raised by every write and removal asked of any store (whatever its outcome) and by every
    // setInstance(): a value read from the store is known to be what it holds only while this
    // number stays the same.
    static quint64 changes();

protected:
    static void noteChange();
};

struct SecureStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// QtKeychain, never with its plain-text fallback. Entries live under the given service name
// (tests use a name of their own). Errors carry QtKeychain's description, never a value. The
// jobs run on the keyring's own thread (every store's, one after the other, in the order
// asked); the awaiting coroutine resumes on its own thread, through its event loop.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("zintra-brenca"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, std::optional<QString> value) override;
    QCoro::Task<> remove(QString key) override;

    QString service() const { return m_service; }

private:
    QString m_service;
};
