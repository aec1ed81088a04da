/*
 * Cuts a recorded request target into path, segments and query values, and looks headers up.
 * Nothing is cached: each call works on the fields as they are then. Splitting comes before
 * decoding throughout, because an encoded separator such as "%2F" or "%26" belongs to a value and
 * must not divide it. Decoding itself goes through percentDecode().
 */
#include "recorded_request.h"

#include <cctype>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Negative, so that percentDecode() can tell a non-digit from the digit 0.
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::string RecordedRequest::query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::vector<std::string> RecordedRequest::pathSegments() const {
    std::vector<std::string> segments;
    const std::string whole = path();
    std::string_view rest = whole;
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    // Runs at least once, so the result is never empty: "/" and "" both give one empty segment,
    // and "/carnet/" gives {"carnet", ""}.
    while (true) {
        const auto slash = rest.find('/');
        segments.push_back(percentDecode(rest.substr(0, slash)));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return segments;
}

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    const std::string all = query();
    std::string_view rest = all;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        // The name is decoded before comparing, and the first match wins. A pair without "="
        // counts as present with an empty value.
        if (percentDecode(pair.substr(0, eq), true) == name) {
            return eq == std::string_view::npos ? std::string()
                                                : percentDecode(pair.substr(eq + 1), true);
        }
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::string RecordedRequest::percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%41" (size 3, i = 0) becomes "A", while a
        // trailing "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
    return out;
}
