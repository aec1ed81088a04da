#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QString>
#include <optional>

// An in-memory secure store for the auth and offline tests. `failReads` makes every read
// throw, as a locked keyring would.
class FakeSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (failReads)
            throw SecureStoreError("el llavero está bloqueado");
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, std::optional<QString> value) override {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }

    QHash<QString, QString> values;
    bool failReads = false;
};
