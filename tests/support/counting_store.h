#pragma once

#include "platform/secure_store.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>

namespace testsupport {

// A secure store over another that counts the reads of one key and times the wait for their
// answers; `onRead` runs as each of them is asked.
class CountingStore final : public SecureStore {
public:
    CountingStore(SecureStore& inner, QString key) : m_inner(inner), m_key(std::move(key)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (key != m_key)
            co_return co_await m_inner.read(std::move(key));
        ++reads;
        if (onRead)
            onRead();
        QElapsedTimer t;
        t.start();
        std::optional<QString> value = co_await m_inner.read(std::move(key));
        const double ms = t.nsecsElapsed() / 1e6;
        waitedMs += ms;
        longestMs = std::max(longestMs, ms);
        co_return value;
    }
    QCoro::Task<> write(QString key, std::optional<QString> value) override {
        return m_inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return m_inner.remove(std::move(key)); }

    int reads = 0;
    double waitedMs = 0;
    double longestMs = 0;
    std::function<void()> onRead;

private:
    SecureStore& m_inner;
    QString m_key;
};

} // namespace testsupport
