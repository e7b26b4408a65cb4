#include "TovuNetwork/URLLoading/URLComponents.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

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
    return parse(*url);
}

std::optional<URLComponents> URLComponents::parse(const URL& url) {
    // The URL was checked by curl when it was made; its parts are cut from the text here as
    // RFC 3986 reads it, rather than by parsing the text a second time (which cost most of the
    // time of reading a map link).
    URLComponents components;
    std::string_view rest = std::string_view(url.absoluteString()).substr(url.scheme().size() + 1);
    rest = rest.substr(0, rest.find('#'));
    if (rest.starts_with("//")) {
        if (url.host()) {
            // The URL's host is lowercased already; an escape may still decode to a capital.
            components.host = lowercasedASCII(decodedOrRaw(*url.host()));
        }
        const auto authorityEnd = rest.find_first_of("/?", 2);
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    }
    const auto question = rest.find('?');
    components.percentEncodedPath = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) components.queryItems = splitQuery(rest.substr(question + 1));
    components.path = decodedOrRaw(components.percentEncodedPath);
    return components;
}

}  // namespace tovu::platform
