#include "platform/console.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <memory>

Q_LOGGING_CATEGORY(lcGeneral, "zintra.general")

namespace {
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

QMutex& mutex() {
    static QMutex m;
    return m;
}

// One category per area tag, created on first use and kept for the whole run (a
// QLoggingCategory must outlive every message sent through it).
const QLoggingCategory& categoryFor(const QString& text) {
    static const QRegularExpression tagRe(QStringLiteral("\\[([A-Z_\\-]+)\\]"));
    static QHash<QString, std::shared_ptr<QLoggingCategory>> categories;
    static QHash<QString, QByteArray> names;
    const auto m = tagRe.match(text);
    if (!m.hasMatch())
        return lcGeneral();
    const QString tag = m.captured(1);
    auto it = categories.find(tag);
    if (it == categories.end()) {
        QByteArray& name = names[tag];
        name = "zintra." + tag.toLower().toUtf8();
        it = categories.insert(tag, std::make_shared<QLoggingCategory>(name.constData()));
    }
    return *it.value();
}
} // namespace

namespace Console {

void line(const QString& text) {
    std::function<void(const QString&)> s;
    const QLoggingCategory* cat;
    {
        QMutexLocker lock(&mutex());
        s = sink();
        cat = &categoryFor(text);
    }
    if (cat->isInfoEnabled())
        QMessageLogger(nullptr, 0, nullptr, cat->categoryName()).info().noquote() << text;
    if (s)
        s(text);
}

QString quoted(const QString& body) {
    if (body.size() <= maxQuotedBody)
        return body;
    return body.left(maxQuotedBody) + QStringLiteral("…");
}

void setSink(std::function<void(const QString&)> s) {
    QMutexLocker lock(&mutex());
    sink() = std::move(s);
}

} // namespace Console
