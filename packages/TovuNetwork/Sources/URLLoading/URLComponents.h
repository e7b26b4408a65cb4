#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// One "name=value" pair of a URL's query, percent-decoded. A "+" stays a "+": a query is not a
// form body. An item written without "=" has no value; "name=" has an empty one.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// The parts of an absolute URL as a reader of links wants them: the text, once curl's URL parser
// accepted it (URL::parse), is cut at its delimiters as RFC 3986 reads it, for URLs with an
// authority ("scheme://") and for the others ("mailto:", "geo:"). Where an escape does not decode
// (a stray "%", bytes that are not UTF-8) the raw text stands.
struct URLComponents {
    // Lowercased and percent-decoded; absent when the URL has no authority or an empty host.
    std::optional<std::string> host;
    // The path as written, escapes kept: "/maps/place/Caf%C3%A9".
    std::string percentEncodedPath;
    // The path decoded: "/maps/place/Café".
    std::string path;
    // The query split at every "&" and each part at its first "=", in order; empty parts skipped.
    std::vector<URLQueryItem> queryItems;

    // None when the text is no absolute URL.
    static std::optional<URLComponents> parse(std::string_view text);
    // The parts of a URL already made, without parsing its text again.
    static std::optional<URLComponents> parse(const URL& url);
};

}  // namespace tovu::platform
