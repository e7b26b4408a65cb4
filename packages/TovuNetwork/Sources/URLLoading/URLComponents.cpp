#include "TovuNetwork/URLLoading/URLComponents.h"

#include "TovuPlatform/text/PercentEncoding.h"

#include "TovuNetwork/URLLoading/CurlURLHandle.h"

#include <algorithm>

namespace tovu::platform {
namespace {

std::string decodedOrRaw(std::string_view text) { return removingPercentEncoding(text).value_or(std::string(text)); }

std::vector<URLQueryItem> splitQuery(std::string_view query) {
    std::vector<URLQueryItem> items;
    while (true) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        if (!piece.empty()) {
            const auto equals = piece.find('=');
            URLQueryItem item;
            item.name = decodedOrRaw(piece.substr(0, equals));
            if (equals != std::string_view::npos) item.value = decodedOrRaw(piece.substr(equals + 1));
            items.push_back(std::move(item));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    const auto url = URL::parse(text);
    if (!url) return std::nullopt;
    URLComponents components;
    std::string_view rest = text.substr(url->scheme().size() + 1);
    if (rest.starts_with("//")) {
        curlurl::Handle handle(curl_url());
        const std::string owned(text);
        // Asked for raw parts: curl's own decoding fails on "%00" and cannot keep escapes apart.
        if (!handle || curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
            return std::nullopt;
        }
        if (url->host()) {
            // The URL's host is lowercased already; an escape may still decode to a capital.
            std::string decoded = decodedOrRaw(*url->host());
            std::transform(decoded.begin(), decoded.end(), decoded.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            components.host = std::move(decoded);
        }
        components.percentEncodedPath = curlurl::part(handle.get(), CURLUPART_PATH).value_or("");
        // curl answers "/" for an authority without a path; the URL as written has none.
        const auto authorityEnd = rest.find_first_of("/?#", 2);
        if (authorityEnd == std::string_view::npos || rest[authorityEnd] != '/') components.percentEncodedPath.clear();
        if (const auto query = curlurl::part(handle.get(), CURLUPART_QUERY)) components.queryItems = splitQuery(*query);
    } else {
        rest = rest.substr(0, rest.find('#'));
        const auto question = rest.find('?');
        components.percentEncodedPath = std::string(rest.substr(0, question));
        if (question != std::string_view::npos) components.queryItems = splitQuery(rest.substr(question + 1));
    }
    components.path = decodedOrRaw(components.percentEncodedPath);
    return components;
}

}  // namespace tovu::platform
