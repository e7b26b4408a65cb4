/*
 * Builds URLs by two routes: text with "//" after its scheme must be accepted by libcurl, which
 * supplies host and port, while any other scheme is stored with no host or port. The original text
 * is kept unchanged, and the path, fragment and encoded host are cut from it again on each call.
 * File URLs, resolved references and appended paths are first composed as text and then go through
 * the same parse.
 */
#include "TovuNetwork/URLLoading/URL.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include "TovuNetwork/URLLoading/CurlURLHandle.h"

#include <algorithm>
#include <charconv>

namespace tovu::platform {
namespace {

using CurlURL = curlurl::Handle;
using curlurl::part;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeCharacter(char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The scheme of an absolute URL: a letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string_view> schemeOf(std::string_view text) {
    // The colon test comes before text[0] is read, so empty text never gets that far. A relative
    // "a/b:c" has no scheme, because "/" is not a scheme character.
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !isAlpha(text[0])) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), isSchemeCharacter)) return std::nullopt;
    return scheme;
}

const unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME;

// The views point into the text given to piecesOf, which must outlive them.
struct Pieces {
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> fragment;
    std::size_t pathEnd = 0;  // where a query or fragment starts, or the end
};

// The text cut at its delimiters the way RFC 3986 reads a URL.
Pieces piecesOf(std::string_view text) {
    Pieces pieces;
    // The fragment goes first, since it may itself hold "?", "/" or ":".
    const auto hash = text.find('#');
    if (hash != std::string_view::npos) pieces.fragment = text.substr(hash + 1);
    const std::string_view beforeFragment = text.substr(0, hash);
    auto rest = beforeFragment.substr(beforeFragment.find(':') + 1);
    std::size_t offset = beforeFragment.size() - rest.size();
    if (rest.starts_with("//")) {
        // Starting at 2 steps over the "//" itself.
        const auto end = rest.find_first_of("/?", 2);
        pieces.authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        const auto taken = end == std::string_view::npos ? rest.size() : end;
        rest = rest.substr(taken);
        offset += taken;
    }
    const auto query = rest.find('?');
    pieces.path = rest.substr(0, query);
    pieces.pathEnd = offset + pieces.path.size();
    return pieces;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    const auto scheme = schemeOf(text);
    if (!scheme) return std::nullopt;
    if (text.substr(scheme->size() + 1).starts_with("//"))
        return fromCurlParse(std::string(text), platform::lowercasedASCII(std::string(*scheme)));
    // "data:", "mailto:" and the like name no host.
    URL url;
    url.absoluteString_ = std::string(text);
    url.scheme_ = platform::lowercasedASCII(std::string(*scheme));
    return url;
}

std::optional<URL> URL::fileURL(std::string_view absolutePath) {
    if (!absolutePath.starts_with('/')) return std::nullopt;
    std::string text = "file://";
    while (!absolutePath.empty()) {
        const auto slash = absolutePath.find('/', 1);
        const auto segment =
            absolutePath.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        text += '/';
        text += addingPercentEncoding(segment);
        absolutePath = slash == std::string_view::npos ? std::string_view() : absolutePath.substr(slash);
    }
    return parse(text);
}

std::optional<URL> URL::parse(std::string_view reference, const URL& base) {
    // A reference with its own scheme is complete, and the base plays no part.
    if (schemeOf(reference)) return parse(reference);
    CurlURL handle = curlurl::make();
    if (!handle) return std::nullopt;
    const std::string baseText = base.absoluteString_;
    const std::string referenceText(reference);
    // The order matters: libcurl resolves a relative URL against the one the handle already holds,
    // so the base is set first. Both are copied to strings because libcurl needs null-terminated
    // text.
    if (curlurl::set(handle.get(), CURLUPART_URL, baseText.c_str(), parseFlags) != CURLUE_OK ||
        curlurl::set(handle.get(), CURLUPART_URL, referenceText.c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto resolved = part(handle.get(), CURLUPART_URL);
    if (!resolved) return std::nullopt;
    return parse(*resolved);
}

std::optional<std::string> URL::percentEncodedHost() const {
    if (!host_) return std::nullopt;
    const auto authority = piecesOf(absoluteString_).authority;
    if (!authority) return std::nullopt;
    // User information ends at the last "@", so "user:pw@h:80" leaves "h:80".
    auto hostAndPort =
        authority->substr(authority->rfind('@') == std::string_view::npos ? 0 : authority->rfind('@') + 1);
    // An IPv6 literal holds colons of its own, so it is cut at its bracket before the port is
    // looked for. The brackets stay here, unlike in host_: "[::1]:80" gives "[::1]".
    if (hostAndPort.starts_with('[')) return std::string(hostAndPort.substr(0, hostAndPort.find(']') + 1));
    return std::string(hostAndPort.substr(0, hostAndPort.find(':')));
}

// A leading slash becomes a component of its own and empty pieces are dropped: "/a//b/" gives "/",
// "a", "b".
std::vector<std::string> URL::pathComponents() const {
    const std::string_view path = piecesOf(absoluteString_).path;
    std::vector<std::string> components;
    if (path.starts_with('/')) components.emplace_back("/");
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = path.find('/', at);
        const auto piece = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        // Decoding comes after the cut, so an encoded slash does not split a component; a piece
        // that cannot be decoded is kept as written.
        if (!piece.empty()) components.push_back(removingPercentEncoding(piece).value_or(std::string(piece)));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return components;
}

std::optional<std::string> URL::percentEncodedFragment() const {
    const auto fragment = piecesOf(absoluteString_).fragment;
    // A bare "#" at the end gives an empty fragment, not none.
    return fragment ? std::optional<std::string>(std::string(*fragment)) : std::nullopt;
}

std::optional<URL> URL::appendingPathComponent(std::string_view component) const {
    const Pieces pieces = piecesOf(absoluteString_);
    std::string text = absoluteString_.substr(0, pieces.pathEnd);
    if (!text.ends_with('/')) text += '/';
    text += addingPercentEncoding(component);
    text += std::string_view(absoluteString_).substr(pieces.pathEnd);
    return parse(text);
}

std::optional<URL> URL::fromCurlParse(std::string absoluteString, std::string scheme) {
    CurlURL handle = curlurl::make();
    if (!handle || curlurl::set(handle.get(), CURLUPART_URL, absoluteString.c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    URL url;
    url.absoluteString_ = std::move(absoluteString);
    url.scheme_ = std::move(scheme);
    if (auto host = part(handle.get(), CURLUPART_HOST); host && !host->empty()) {
        // libcurl returns IPv6 hosts in brackets; host_ holds the bare address, "::1" for "[::1]".
        if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
        url.host_ = platform::lowercasedASCII(std::move(*host));
    }
    // The port is present only when the URL writes one, as part() does not ask libcurl for the
    // scheme's default.
    if (const auto port = part(handle.get(), CURLUPART_PORT)) {
        int value = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (error == std::errc() && end == port->data() + port->size()) url.port_ = value;
    }
    return url;
}

}  // namespace tovu::platform
