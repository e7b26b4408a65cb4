#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// An absolute URL as the loading system sees it. The text is kept as given, so that what a caller
// wrote is what logs and refusals show; the parts are read once when the URL is made.
class URL {
public:
    // An absolute URL ("scheme:..."), or nothing when the text is not one.
    static std::optional<URL> parse(std::string_view text);
    // A reference, such as a Location header's value, resolved against a base URL.
    static std::optional<URL> parse(std::string_view reference, const URL& base);

    // The "file://" URL of an absolute path, each path segment percent-encoded; nothing for a
    // relative path.
    static std::optional<URL> fileURL(std::string_view absolutePath);

    const std::string& absoluteString() const { return absoluteString_; }
    // Lowercased.
    const std::string& scheme() const { return scheme_; }
    // Lowercased, an IPv6 literal without its brackets; absent for file, data and similar URLs.
    const std::optional<std::string>& host() const { return host_; }
    // Only a port written in the URL.
    std::optional<int> port() const { return port_; }
    bool isHTTP() const { return scheme_ == "http" || scheme_ == "https"; }

    // The host exactly as written, letter case and escapes kept (an IPv6 literal keeps its
    // brackets); absent where host() is.
    std::optional<std::string> percentEncodedHost() const;
    // The path split at "/", each component percent-decoded (kept raw where an escape does not
    // decode), empty components left out; a path that starts with "/" gives "/" first.
    // "https://h/n/abc/" gives {"/", "n", "abc"}.
    std::vector<std::string> pathComponents() const;
    // The text after the first "#", escapes kept; absent without a "#".
    std::optional<std::string> percentEncodedFragment() const;
    // The URL with `component` percent-encoded as one more path component, before any query or
    // fragment: "https://h/v1" and "a b" give "https://h/v1/a%20b". Nothing when the result does
    // not parse.
    std::optional<URL> appendingPathComponent(std::string_view component) const;

    friend bool operator==(const URL& a, const URL& b) { return a.absoluteString_ == b.absoluteString_; }

private:
    URL() = default;
    static std::optional<URL> fromCurlParse(std::string absoluteString, std::string scheme);

    std::string absoluteString_;
    std::string scheme_;
    std::optional<std::string> host_;
    std::optional<int> port_;
};

}  // namespace tovu::platform
