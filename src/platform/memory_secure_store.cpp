/*
 * Keeps secrets in a hash, with failures that can be switched on for the whole store or for chosen
 * keys. Reads skip the per-key list.
 */
#include "platform/memory_secure_store.h"

void MemorySecureStore::check() const {
    if (m_failing)
        throw SecureStoreError("Fallo simulado del almacén seguro");
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    check();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<> MemorySecureStore::write(QString key, std::optional<QString> value) {
    // Called before either check, so it also runs for a write that then throws.
    noteChange();
    check();
    if (m_failingWrites.contains(key))
        throw SecureStoreError("Fallo simulado del almacén seguro");
    // No value means removal.
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    noteChange();
    check();
    if (m_failingWrites.contains(key))
        throw SecureStoreError("Fallo simulado del almacén seguro");
    m_values.remove(key);
    co_return;
}
