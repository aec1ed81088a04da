#include "platform/json.h"

namespace Json {

QString dump(const OJson& value) {
    return QString::fromUtf8(dumpBytes(value));
}

QByteArray dumpBytes(const OJson& value) {
    // Non-ASCII text is written as UTF-8, not as \u escapes; text that is not valid UTF-8
    // (it cannot come from a QString) is replaced instead of throwing.
    const std::string text = value.dump(-1, ' ', false, OJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<OJson> parse(const QString& text) {
    return parse(text.toUtf8());
}

std::optional<OJson> parse(const QByteArray& utf8) {
    OJson value = OJson::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace Json
