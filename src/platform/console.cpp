#include "platform/console.h"

#include <QHash>
#include <QMutex>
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

// The first area tag of a line: "[" + capitals, "_" or "-" + "]" ("VACUNACION" of
// "[VACUNACION] ID: ..."), or nothing. Read by hand: lines are written on every upload, and a
// regular expression cost more than the rest of the line's way.
QString consoleTagOf(const QString& text) {
    for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0;
         open = text.indexOf(QLatin1Char('['), open + 1)) {
        qsizetype end = open + 1;
        while (end < text.size()) {
            const char16_t c = text.at(end).unicode();
            if (!((c >= 'A' && c <= 'Z') || c == '_' || c == '-'))
                break;
            ++end;
        }
        if (end > open + 1 && end < text.size() && text.at(end) == QLatin1Char(']'))
            return text.sliced(open + 1, end - open - 1);
    }
    return QString();
}

// One category per area tag, created on first use and kept for the whole run (a
// QLoggingCategory must outlive every message sent through it).
const QLoggingCategory& categoryFor(const QString& text) {
    static QHash<QString, std::shared_ptr<QLoggingCategory>> categories;
    static QHash<QString, QByteArray> names;
    const QString tag = consoleTagOf(text);
    if (tag.isEmpty())
        return lcGeneral();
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
