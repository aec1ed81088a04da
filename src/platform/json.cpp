#include "platform/json.h"

namespace Json {

namespace {
// The library's own tree builder, stopped as soon as the nesting passes the limit. Without the
// stop a reply of a few hundred kilobytes of "[[[[..." builds a tree so deep that copying it
// (every result is copied at least once on its way to a screen) runs out of stack.
class DepthLimitedBuilder {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<OJson>;
    using number_integer_t = OJson::number_integer_t;
    using number_unsigned_t = OJson::number_unsigned_t;
    using number_float_t = OJson::number_float_t;
    using string_t = OJson::string_t;
    using binary_t = OJson::binary_t;

    explicit DepthLimitedBuilder(OJson& result) : m_builder(result, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool v) { return m_builder.boolean(v); }
    bool number_integer(number_integer_t v) { return m_builder.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return m_builder.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return m_builder.number_float(v, s); }
    bool string(string_t& v) { return m_builder.string(v); }
    bool binary(binary_t& v) { return m_builder.binary(v); }
    bool start_object(std::size_t n) { return enter() && m_builder.start_object(n); }
    bool key(string_t& v) { return m_builder.key(v); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t n) { return enter() && m_builder.start_array(n); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
        m_failed = true;
        return m_builder.parse_error(position, token, e);
    }

    bool failed() const { return m_failed || m_builder.is_errored(); }

private:
    bool enter() {
        if (++m_depth <= maxDepth)
            return true;
        m_failed = true;
        return false;
    }

    Builder m_builder;
    int m_depth = 0;
    bool m_failed = false;
};
} // namespace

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
    OJson value;
    DepthLimitedBuilder builder(value);
    const bool complete = OJson::sax_parse(utf8.constBegin(), utf8.constEnd(), &builder,
                                           nlohmann::detail::input_format_t::json, true, false);
    if (!complete || builder.failed())
        return std::nullopt;
    return value;
}

QString valueText(const OJson& value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return qt(value.get<std::string>());
    return dump(value);
}

QString memberText(const OJson& object, const char* key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    return it == object.end() ? QString() : valueText(*it);
}

} // namespace Json
