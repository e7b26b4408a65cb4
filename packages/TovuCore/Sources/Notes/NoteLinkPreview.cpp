/*
 * Turns the body of a fenced link card into an address, a title and an optional icon address.
 * `fenceLanguage` recognises the opening line; `parse` then takes the lines inside the fence and
 * has `fenceFields` cut them into keys and values. Without an http or https address the field map
 * comes back empty, and `parse` takes the missing "url" as the sign that there is no card. The
 * title always has a fallback, so a card can be shown even when the block names only its address.
 */
#include "TovuCore/Notes/NoteLinkPreview.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tovu {

using namespace note_text;

namespace {

// Compared exactly, so "Title" is ignored. `parse` uses only "url", "title" and "favicon"; the
// others are just kept in the map that `fenceFields` returns.
constexpr std::array<std::string_view, 7> readKeys{"url", "title", "description", "host", "favicon", "image", "accent"};

std::optional<std::string> decodedJSONString(std::string_view literal) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is
    // tested next.
    const auto value = nlohmann::json::parse(literal, nullptr, false);
    if (value.is_discarded() || !value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// A value bare, as a JSON string literal, or between typographic quotes.
std::optional<std::string> unquoted(std::string_view raw) {
    if (raw.empty()) return std::string();
    if (beginsWithCharacter(raw, '"')) return decodedJSONString(raw);
    constexpr std::string_view open = "\u201C";
    constexpr std::string_view close = "\u201D";
    if (raw.size() >= open.size() + close.size() && beginsWith(raw, open) && endsWith(raw, close)) {
        const std::string_view inner = raw.substr(open.size(), raw.size() - open.size() - close.size());
        // The inner text is put between straight quotes so that JSON escapes in it are decoded. If
        // that fails, for instance because it contains a bare straight quote, it is taken as
        // written.
        return decodedJSONString("\"" + std::string(inner) + "\"").value_or(std::string(inner));
    }
    return std::string(trimWhitespace(raw));
}

}  // namespace

std::string NoteLinkPreview::text() const {
    // A quoted title of spaces passes the empty test in `parse`; trimming it here leads to the
    // shortened address instead.
    const std::string_view trimmed = trimWhitespace(title);
    return trimmed.empty() ? shortened(url) : std::string(trimmed);
}

std::optional<std::string> NoteLinkPreview::fenceLanguage(std::string_view line) {
    const std::string_view trimmed = trimWhitespace(line);
    // A cheap test that spares ordinary lines the pattern match.
    if (!trimmed.starts_with('`') && !trimmed.starts_with('~')) return std::nullopt;
    if (!matches(R"(^(`{3,}|~{3,})\s*(richlink|cardlink)\s*$)", trimmed, true)) return std::nullopt;
    // The pattern has matched, so a word is sure to follow the fence characters: "~~~ cardlink"
    // gives "cardlink".
    const std::size_t wordStart = trimmed.find_first_not_of("`~");
    return platform::lowercased(trimWhitespace(trimmed.substr(wordStart)));
}

std::map<std::string, std::string> NoteLinkPreview::fenceFields(const std::vector<std::string_view>& body) {
    std::map<std::string, std::string> fields;
    for (std::string_view line : body) {
        // Cuts at the first colon only, so the colons inside an address stay in the value.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trimWhitespace(line.substr(0, colon));
        if (std::find(readKeys.begin(), readKeys.end(), key) == readKeys.end()) continue;
        // A quoted value that cannot be decoded is skipped, leaving an earlier value of that key
        // in place. Otherwise the last line with a key wins.
        if (auto value = unquoted(trimWhitespace(line.substr(colon + 1)))) fields[std::string(key)] = std::move(*value);
    }
    const auto url = fields.find("url");
    const auto address = url == fields.end() ? std::nullopt : platform::URL::parse(url->second);
    if (!address || !address->isHTTP()) return {};
    return fields;
}

std::optional<NoteLinkPreview> NoteLinkPreview::parse(const std::vector<std::string_view>& fenceBody) {
    const auto fields = fenceFields(fenceBody);
    const auto url = fields.find("url");
    if (url == fields.end()) return std::nullopt;
    NoteLinkPreview card{url->second, shortened(url->second), std::nullopt};
    if (const auto address = platform::URL::parse(card.url); address && address->host()) {
        // The host replaces the shortened address as title, and a title field that is not empty
        // replaces the host below. If percent-decoding fails, the host is used as it is.
        card.title = platform::removingPercentEncoding(*address->host()).value_or(*address->host());
    }
    if (const auto title = fields.find("title"); title != fields.end() && !title->second.empty())
        card.title = title->second;
    if (const auto icon = fields.find("favicon"); icon != fields.end() && !icon->second.empty())
        card.faviconURL = icon->second;
    return card;
}

std::string NoteLinkPreview::shortened(std::string_view address) {
    std::string_view text = trimWhitespace(address);
    if (platform::lowercased(text.substr(0, 8)) == "https://") text.remove_prefix(8);
    if (platform::lowercased(text.substr(0, 7)) == "http://") text.remove_prefix(7);
    if (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace tovu
