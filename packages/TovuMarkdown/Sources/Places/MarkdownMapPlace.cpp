#include "TovuMarkdown/Places/MarkdownMapPlace.h"

#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownVisitTime.h"
#include "TovuNetwork/URLLoading/URLComponents.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace tovu {
namespace {

using platform::URL;
using platform::URLComponents;

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A floating-point number with an optional sign, fraction and exponent, the whole text of it.
std::optional<double> number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars takes no "+", and "+-1" is no number.
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of "-?\d+(?:\.\d+)?" starting at `at`, or npos when none starts there.
std::size_t numberEnd(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == digits) return std::string_view::npos;
    if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
        at += 2;
        while (at < text.size() && isDigit(text[at])) ++at;
    }
    return at;
}

// "lat,lon" of the first "!3d<lat>!4d<lon>" in the path.
std::optional<std::string> dataPair(std::string_view path) {
    for (std::size_t found = path.find("!3d"); found != std::string_view::npos; found = path.find("!3d", found + 1)) {
        const std::size_t first = found + 3;
        const std::size_t firstEnd = numberEnd(path, first);
        if (firstEnd == std::string_view::npos || path.substr(firstEnd, 3) != "!4d") continue;
        const std::size_t second = firstEnd + 3;
        const std::size_t secondEnd = numberEnd(path, second);
        if (secondEnd == std::string_view::npos) continue;
        return std::string(path.substr(first, firstEnd - first)) + "," +
               std::string(path.substr(second, secondEnd - second));
    }
    return std::nullopt;
}

// "lat,lon" of the first "@<lat>,<lon>" in the path.
std::optional<std::string> atPair(std::string_view path) {
    for (std::size_t found = path.find('@'); found != std::string_view::npos; found = path.find('@', found + 1)) {
        const std::size_t firstEnd = numberEnd(path, found + 1);
        if (firstEnd == std::string_view::npos || firstEnd >= path.size() || path[firstEnd] != ',') continue;
        const std::size_t secondEnd = numberEnd(path, firstEnd + 1);
        if (secondEnd == std::string_view::npos) continue;
        return std::string(path.substr(found + 1, secondEnd - found - 1));
    }
    return std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Query text that reads back as the same value: everything but the unreserved characters and
// a few harmless ones is escaped, "&", "=", "#", "%", spaces and non-ASCII bytes among them.
std::string queryEscaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || isDigit(c) || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '+' || c == ',' || c == ':' || c == '@' ||
                          c == '/' || c == '!' || c == '*' || c == '(' || c == ')' || c == '\'' || c == ';' || c == '$';
        if (kept) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

bool isGoogleShort(const URLComponents& components, const MarkdownServiceHosts& hosts) {
    if (!components.host) return false;
    if (*components.host == hosts.googleMapsShortHost) return true;
    return *components.host == hosts.googleShortHost && components.path.starts_with("/maps");
}

}  // namespace

std::optional<MarkdownMapPlace::Provider> MarkdownMapPlace::providerFromRawValue(std::string_view text) {
    if (text == "apple") return Provider::apple;
    if (text == "google") return Provider::google;
    return std::nullopt;
}

std::string_view MarkdownMapPlace::rawValue(Provider provider) {
    return provider == Provider::apple ? "apple" : "google";
}

std::string MarkdownMapPlace::format(double value) {
    std::string text = fmt::format("{:.5f}", value);
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

std::optional<LocationCoordinate2D> MarkdownMapPlace::coordinate(std::string_view text) {
    const auto pieces = split(text, ',');
    if (pieces.size() != 2) return std::nullopt;
    const auto latitude = number(trimmedSpacesAndTabs(pieces[0]));
    const auto longitude = number(trimmedSpacesAndTabs(pieces[1]));
    if (!latitude || !longitude) return std::nullopt;
    // NaN fails both comparisons, infinity the bounds.
    if (!(std::fabs(*latitude) <= 90) || !(std::fabs(*longitude) <= 180)) return std::nullopt;
    return LocationCoordinate2D{*latitude, *longitude};
}

bool MarkdownMapPlace::isGoogleShortLink(const URL& url) {
    if (!url.isHTTP()) return false;
    const auto components = URLComponents::parse(url);
    return components && isGoogleShort(*components, *MarkdownServiceHosts::current());
}

bool MarkdownMapPlace::isShortLink(const URL& url) {
    if (!url.isHTTP()) return false;
    const auto components = URLComponents::parse(url);
    if (!components || !components->host) return false;
    const auto hosts = MarkdownServiceHosts::current();
    if (*components->host == hosts->appleMapsShortHost) return true;
    if (*components->host == hosts->appleMapsWebHost && components->path.starts_with("/p/")) return true;
    return isGoogleShort(*components, *hosts);
}

std::optional<MarkdownMapPlace> MarkdownMapPlace::google(const URL& url) {
    if (!url.isHTTP()) return std::nullopt;
    const auto components = URLComponents::parse(url);
    if (!components) return std::nullopt;
    return googlePlace(*components);
}

std::optional<MarkdownMapPlace> MarkdownMapPlace::googlePlace(const URLComponents& parts) {
    const auto* components = &parts;
    if (!components->host) return std::nullopt;
    const auto labels = split(*components->host, '.');
    std::size_t google = 0;
    while (google < labels.size() && labels[google] != "google") ++google;
    if (google == labels.size() || google >= 2) return std::nullopt;
    if (google == 1 && labels[0] != "www" && labels[0] != "maps") return std::nullopt;

    const std::string_view path = components->percentEncodedPath;
    if (labels[0] != "maps" && path != "/maps" && !path.starts_with("/maps/")) return std::nullopt;
    if (path.starts_with("/maps/dir")) return std::nullopt;

    MarkdownMapPlace place;
    place.provider = Provider::google;
    const auto segments = split(path, '/');
    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (segments[index] != "place") continue;
        if (index + 1 < segments.size() && !segments[index + 1].starts_with('@')) {
            std::string segment(segments[index + 1]);
            for (auto& c : segment) {
                if (c == '+') c = ' ';
            }
            place.name = platform::removingPercentEncoding(segment);
        }
        break;
    }

    std::optional<LocationCoordinate2D> pair;
    if (const auto data = dataPair(path)) pair = coordinate(*data);
    if (!pair) {
        if (const auto at = atPair(path)) pair = coordinate(*at);
    }
    if (!pair) {
        // Here the first item of a name wins.
        std::map<std::string, std::string, std::less<>> query;
        for (const auto& item : components->queryItems) {
            if (item.value) query.emplace(item.name, *item.value);
        }
        for (const std::string_view key : {"query", "q", "ll", "center"}) {
            const auto found = query.find(key);
            if (found == query.end()) continue;
            if ((pair = coordinate(found->second))) break;
        }
    }
    if (pair) {
        place.latitude = pair->latitude;
        place.longitude = pair->longitude;
        place.isLocated = true;
        return place;
    }
    if (place.name) return place;
    return std::nullopt;
}

std::optional<MarkdownMapPlace> MarkdownMapPlace::make(const URL& url) {
    // Only web links are places: a map host under another scheme is no map link.
    if (!url.isHTTP()) return std::nullopt;
    // The link is split once and the hosts read once for all the rules below.
    const auto components = URLComponents::parse(url);
    if (!components || !components->host) return std::nullopt;
    const auto hosts = MarkdownServiceHosts::current();
    if (isGoogleShort(*components, *hosts)) {
        MarkdownMapPlace place;
        place.provider = Provider::google;
        return place;
    }
    if (auto place = googlePlace(*components)) return place;
    if (*components->host != hosts->appleMapsWebHost) return std::nullopt;
    // Here a later item of a name wins, and empty values are skipped.
    std::map<std::string, std::string, std::less<>> query;
    for (const auto& item : components->queryItems) {
        // Names are text: bytes that are no UTF-8 (written raw in the link) become U+FFFD, so
        // that the place link written from them reads back the same.
        if (item.value && !item.value->empty()) query.insert_or_assign(item.name, platform::repairedUTF8(*item.value));
    }
    const std::string path = platform::lowercasedASCII(components->path);
    if (!path.empty() && path != "/" && path != "/place") return std::nullopt;
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = query.find(key);
        if (found == query.end()) return std::nullopt;
        return found->second;
    };
    auto text = value("coordinate");
    if (!text) text = value("ll");
    if (!text) return std::nullopt;
    const auto pair = coordinate(*text);
    if (!pair) return std::nullopt;
    MarkdownMapPlace place;
    place.latitude = pair->latitude;
    place.longitude = pair->longitude;
    place.name = value("name");
    if (!place.name) place.name = value("q");
    place.placeID = value("place-id");
    place.provider = Provider::apple;
    place.isLocated = true;
    return place;
}

std::optional<MarkdownMapPlace> MarkdownMapPlace::make(const MarkdownRichLink& link) {
    const auto url = URL::parse(link.url);
    if (!url) return std::nullopt;
    return make(*url);
}

URL MarkdownMapPlace::url() const {
    std::string text = "https://" + MarkdownServiceHosts::current()->appleMapsWebHost + "/place?";
    if (placeID && !placeID->empty()) text += "place-id=" + queryEscaped(*placeID) + "&";
    text += "coordinate=" + format(latitude) + "," + format(longitude);
    if (name && !name->empty()) text += "&name=" + queryEscaped(*name);
    // Every byte that could fail to parse is escaped, so the text is always a URL.
    return *URL::parse(text);
}

std::optional<MarkdownMapPlace> MarkdownRichLink::mapPlace() const { return MarkdownMapPlace::make(*this); }

MarkdownRichLink MarkdownRichLink::place(const MarkdownMapPlace& place, std::string title,
                                         std::optional<std::string> address, std::optional<Date> at,
                                         const platform::TimeZone& timeZone) {
    MarkdownRichLink card;
    card.url = place.url().absoluteString();
    card.title = std::move(title);
    card.description = std::move(address);
    card.host = MarkdownServiceHosts::current()->appleMapsWebHost;
    if (at) card.at = MarkdownVisitTime::written(*at, timeZone);
    return card;
}

}  // namespace tovu
