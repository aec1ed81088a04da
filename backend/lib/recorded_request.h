#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as the stand-in backend received it: the method, the request target exactly as
// it stood in the request line (path and query, still percent-encoded), the headers as sent
// and the body bytes.
struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The target before "?", still encoded.
    std::string path() const;
    // The target after "?", still encoded; empty when there is none.
    std::string query() const;
    // The path split at "/" and each segment percent-decoded on its own, so "%2F" inside a
    // value stays within its segment. "/carnet/a%2Fb" gives {"carnet", "a/b"}.
    std::vector<std::string> pathSegments() const;
    // A query parameter, form-decoded ("+" is a blank); none when absent.
    std::optional<std::string> queryValue(std::string_view name) const;
    // The first header of that name, compared without case; none when absent.
    std::optional<std::string> header(std::string_view name) const;

    // Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
    static std::string percentDecode(std::string_view text, bool plusIsBlank = false);
};
