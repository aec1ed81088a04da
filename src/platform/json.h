#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// JSON whose key order is the insertion order: every payload the system sends or stores is
// built with it (QJsonObject would sort the keys).
using OJson = nlohmann::ordered_json;

namespace Json {
inline std::string std(const QString& s) {
    return s.toStdString();
}
inline QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

// Compact encoding, as UTF-8 text.
QString dump(const OJson& value);
QByteArray dumpBytes(const OJson& value);
// No throw: none when the text is not valid JSON or nests arrays and objects deeper than
// maxDepth (no reply, preference or stored text of this system comes near it).
constexpr int maxDepth = 256;
std::optional<OJson> parse(const QString& text);
std::optional<OJson> parse(const QByteArray& utf8);

// A value as the screens show it: a text unchanged, null as empty, any other value in its JSON
// form (21, 1.5, true).
QString valueText(const OJson& value);
// The member `key` of `object` as valueText shows it; empty when `object` is no object, or the
// member is absent or null.
QString memberText(const OJson& object, const char* key);
} // namespace Json
