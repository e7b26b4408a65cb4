#include "TovuCore/Sharing/ShareLink.h"

#include "TovuCore/Sharing/ShareSite.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <algorithm>
#include <vector>

namespace tovu {

namespace {

bool isURLSafe(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

// The host a browser sends an "https:" link's request to, read as the URL standard reads a
// special scheme's link: surrounding controls and spaces dropped, tabs and line breaks removed,
// "\\" taken for "/", the host after the last "@" of the authority. None when there is no host.
std::optional<std::string> browserHost(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string cleaned;
    for (const char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    const auto colon = cleaned.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::size_t at = colon + 1;
    while (at < cleaned.size() && (cleaned[at] == '/' || cleaned[at] == '\\')) ++at;
    const std::string_view authority = std::string_view(cleaned).substr(at, cleaned.find_first_of("/\\?#", at) - at);
    const auto atSign = authority.rfind('@');
    std::string_view host = atSign == std::string_view::npos ? authority : authority.substr(atSign + 1);
    if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
    if (host.empty()) return std::nullopt;
    return platform::lowercasedASCII(platform::removingPercentEncoding(host).value_or(std::string(host)));
}

}  // namespace

bool ShareLink::isID(std::string_view text) { return isURLSafe(text, 22); }

std::optional<ShareLink> ShareLink::parse(const platform::URL& url) {
    std::vector<std::string> segments = url.pathComponents();
    std::erase(segments, "/");
    const auto host = url.percentEncodedHost();
    std::string id;
    if (url.scheme() == "tovu") {
        if (host != "add" || segments.empty()) return std::nullopt;
        id = segments[0];
    } else if (url.scheme() == "https") {
        if (host != ShareSite::host() || segments.size() < 2 || segments[0] != "n") return std::nullopt;
        // A link a browser would send elsewhere ("https://evil\\@share-site/…" goes to "evil") is
        // no link to this share, whatever the text seems to say.
        if (browserHost(url.absoluteString()) != platform::lowercasedASCII(ShareSite::host())) return std::nullopt;
        id = segments[1];
    } else {
        return std::nullopt;
    }
    if (!isID(id)) return std::nullopt;
    const auto fragment = url.percentEncodedFragment();
    if (!fragment) return std::nullopt;
    auto key = platform::removingPercentEncoding(*fragment);
    if (!key || !isURLSafe(*key, 43)) return std::nullopt;
    return ShareLink{std::move(id), std::move(*key)};
}

}  // namespace tovu
