#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// A "Content-Type" header value as the URL loading system reports it: the media type without its
// parameters, and the character set the "charset" parameter names.
//
// Contract:
// - `type` is the part before the first ";", trimmed of spaces and tabs and lowercased; a value
//   without one ("", "; charset=x") gives none.
// - Parameter names match without regard to case; a value may be quoted (with backslash escapes)
//   and may then hold ";"; the first "charset" wins; a malformed parameter is skipped.
// - `charset` keeps its letter case; absent when empty.
struct MediaType {
    std::string type;
    std::optional<std::string> charset;

    static std::optional<MediaType> parse(std::string_view headerValue);

    friend bool operator==(const MediaType&, const MediaType&) = default;
};

}  // namespace tovu::platform
