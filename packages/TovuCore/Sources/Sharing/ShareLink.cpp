#include "TovuCore/Sharing/ShareLink.h"

#include "TovuCore/Sharing/ShareSite.h"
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

}  // namespace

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
        id = segments[1];
    } else {
        return std::nullopt;
    }
    if (!isURLSafe(id, 22)) return std::nullopt;
    const auto fragment = url.percentEncodedFragment();
    if (!fragment) return std::nullopt;
    auto key = platform::removingPercentEncoding(*fragment);
    if (!key || !isURLSafe(*key, 43)) return std::nullopt;
    return ShareLink{std::move(id), std::move(*key)};
}

}  // namespace tovu
