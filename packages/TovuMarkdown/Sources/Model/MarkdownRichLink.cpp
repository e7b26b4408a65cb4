/*
 * Converts a link card to and from its fenced text block and JSON. Writing puts one key and one
 * JSON string on each line; reading finds the first fenced block, splits its lines at the first
 * colon and accepts looser hand-written values too. A refresh combines both: it parses the old
 * block, carries choices over into the fresh card and writes that out again.
 */
#include "TovuMarkdown/Model/MarkdownRichLink.h"

#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tovu {
namespace {

using platform::CharacterClass;
using platform::trimming;

std::string_view trimmedSpaces(std::string_view text) { return trimming(text, CharacterClass::whitespace); }

// JSON escapes line breaks inside the value, so a pair always stays on one line, as `parse` needs.
std::string jsonStringLiteral(std::string_view text) {
    // nlohmann never escapes the solidus; text that is not UTF-8 gets replacement characters
    // rather than failing, since writing a card cannot fail.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A literal that fails to parse, or is JSON but no string, gives none instead of an exception, so
// `parse` can skip that line and go on.
std::optional<std::string> jsonString(std::string_view literal) {
    try {
        const auto value = platform::parseJson(literal);
        if (value.is_string()) return value.get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

constexpr std::string_view leftQuote = "\u201C";
constexpr std::string_view rightQuote = "\u201D";

// A value as written after a key: a JSON string, a text in curly quotes, or bare text.
std::optional<std::string> unquoted(std::string_view value) {
    // An empty value is an empty string, not none, so its key still counts as given.
    if (value.empty()) return std::string();
    if (value.front() == '"') return jsonString(value);
    if (value.size() >= leftQuote.size() + rightQuote.size() && value.starts_with(leftQuote) &&
        value.ends_with(rightQuote)) {
        const auto inner = value.substr(leftQuote.size(), value.size() - leftQuote.size() - rightQuote.size());
        // The inside of curly quotes is read as a JSON string first, which resolves its escapes.
        // If that fails, for instance on a bare straight quote inside, the text is taken
        // literally.
        if (auto read = jsonString("\"" + std::string(inner) + "\"")) return read;
        return std::string(inner);
    }
    return std::string(trimmedSpaces(value));
}

bool isWebScheme(const platform::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

}  // namespace

// A missing or empty host gives none; one that cannot be percent-decoded is returned as it stands.
std::optional<std::string> decodedHost(const platform::URL& url) {
    if (!url.host() || url.host()->empty()) return std::nullopt;
    if (auto decoded = platform::removingPercentEncoding(*url.host())) return decoded;
    return url.host();
}

std::string MarkdownRichLink::markdown() const {
    const std::optional<std::string> sizeText =
        size ? std::optional<std::string>(std::string(MarkdownRichLinkSizes::rawValue(*size))) : std::nullopt;
    // The order here is the order of the lines in the block.
    const std::array<std::pair<std::string_view, std::optional<std::string>>, 10> pairs{{
        {"url", url},
        {"title", title},
        {"description", description},
        {"host", host},
        {"favicon", favicon},
        {"image", image},
        {"accent", accent},
        {"at", at},
        {"preview", preview},
        {"size", sizeText},
    }};
    std::string text = "```richlink\n";
    for (const auto& [key, value] : pairs) {
        // Absent and empty fields are both left out, so an empty one reads back as absent.
        if (!value || value->empty()) continue;
        text.append(key).append(": ").append(jsonStringLiteral(*value)).push_back('\n');
    }
    text.append("```\n");
    return text;
}

std::optional<MarkdownRichLink> MarkdownRichLink::parse(std::string_view text) {
    std::map<std::string_view, std::string, std::less<>> values;
    for (const auto line : platform::nonEmptyLines(text)) {
        // Only the first colon separates, so the colons of an address stay in its value.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto key = trimmedSpaces(line.substr(0, colon));
        const auto* known = std::find(std::begin(fieldNames), std::end(fieldNames), key);
        if (known == std::end(fieldNames)) continue;
        // When a key is repeated, the last readable value wins; an unreadable one leaves the
        // earlier value in place.
        if (auto value = unquoted(trimmedSpaces(line.substr(colon + 1)))) values[*known] = std::move(*value);
    }
    const auto urlText = values.find("url");
    if (urlText == values.end()) return std::nullopt;
    const auto parsed = platform::URL::parse(urlText->second);
    // Without a readable http or https address there is no card, whatever the other fields hold.
    if (!parsed || !isWebScheme(*parsed)) return std::nullopt;

    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto host = decodedHost(*parsed);
    MarkdownRichLink link;
    link.url = urlText->second;
    // A block with nothing but an address gets the decoded host as both title and host, or the
    // address itself when it has no host.
    link.title = value("title").value_or(host.value_or(link.url));
    link.description = value("description");
    link.host = value("host").value_or(host.value_or(link.url));
    link.favicon = value("favicon");
    link.image = value("image");
    if (const auto accent = value("accent")) link.accent = MarkdownRichLinkPalette::normalized(*accent);
    link.at = value("at");
    link.preview = value("preview");
    // Case does not matter here, and an unknown size leaves the field unset, whereas `from_json`
    // throws on one.
    if (const auto size = value("size")) link.size = MarkdownRichLinkSizes::fromRawValue(platform::lowercased(*size));
    return link;
}

// Lines are trimmed before they are compared, so an indented block is found too. Only the first
// opening fence counts: if its body is no valid card, later blocks are not tried.
std::optional<MarkdownRichLink> MarkdownRichLink::first(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(
            trimmedSpaces(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (std::size_t opening = 0; opening < lines.size(); ++opening) {
        if (lines[opening] != "```richlink" && lines[opening] != "```cardlink") continue;
        for (std::size_t closing = opening + 1; closing < lines.size(); ++closing) {
            // Any line that begins with three backticks closes the block, even one that carries a
            // label.
            if (!lines[closing].starts_with("```")) continue;
            std::string body;
            for (std::size_t index = opening + 1; index < closing; ++index) {
                if (index > opening + 1) body.push_back('\n');
                body.append(lines[index]);
            }
            return parse(body);
        }
        // No later line begins with a fence, so no other block can follow either.
        return std::nullopt;
    }
    return std::nullopt;
}

MarkdownRichLink MarkdownRichLink::placeholder(const platform::URL& url) {
    MarkdownRichLink link;
    link.url = url.absoluteString();
    link.host = decodedHost(url);
    link.title = link.host.value_or(link.url);
    return link;
}

std::optional<platform::URL> MarkdownRichLink::pastedURL(std::string_view text) {
    const auto trimmed = trimming(text, CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) return std::nullopt;
    // A sentence is no address: any white space inside refuses it.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    const auto length = static_cast<std::int32_t>(trimmed.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 scalar = 0;
        // Decoding whole code points lets the test see white space outside ASCII, which a
        // byte-wise check would miss.
        U8_NEXT(bytes, index, length, scalar);
        if (scalar >= 0 && platform::isMember(static_cast<char32_t>(scalar), CharacterClass::whitespaceAndNewlines)) {
            return std::nullopt;
        }
    }
    auto url = platform::URL::parse(trimmed);
    // A web scheme alone is not enough; the address must also name a host.
    if (!url || !isWebScheme(*url) || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

std::optional<std::string> MarkdownRichLink::refreshedMarkdown(const MarkdownRichLink& fresh,
                                                               std::string_view oldBlock) {
    MarkdownRichLink merged = fresh;
    // The whole block can be passed in, since its fence lines hold no colon and are skipped. The
    // old `at` and size fill in only where the fresh card has none, so a size chosen earlier
    // outlasts the refresh.
    if (const auto old = parse(oldBlock)) {
        if (!merged.at) merged.at = old->at;
        if (!merged.size) merged.size = old->size;
    }
    std::string text = merged.markdown();
    // `markdown` ends with a line break; it is removed when the old block had none, so the
    // comparison and the replacement fit the same range.
    if (!oldBlock.ends_with('\n')) text.pop_back();
    // None tells the caller that there is nothing to replace.
    if (text == oldBlock) return std::nullopt;
    return text;
}

MarkdownRichLinkSize MarkdownRichLink::defaultSize(bool isPlace) {
    return isPlace ? MarkdownRichLinkSize::large : MarkdownRichLinkSize::medium;
}

MarkdownRichLinkSize MarkdownRichLink::displaySize(bool isPlace) const { return size.value_or(defaultSize(isPlace)); }

MarkdownRichLink MarkdownRichLink::resized(MarkdownRichLinkSize newSize, bool isPlace) const {
    auto copy = *this;
    // The default is stored as no size, which keeps the size line out of the block. Setting a page
    // to medium clears the field, while setting a place to medium stores it, since a place
    // defaults to large.
    if (newSize == defaultSize(isPlace)) {
        copy.size.reset();
    } else {
        copy.size = newSize;
    }
    return copy;
}

std::optional<std::string> MarkdownRichLink::pictureSource() const {
    // A picture address of the card's own wins over the link preview, which is named by a
    // "linkpreview:" prefix before the card's address.
    if (image) return image;
    if (preview == linkPreview) return "linkpreview:" + url;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const MarkdownRichLink& link) {
    json = nlohmann::json::object();
    json["url"] = link.url;
    json["title"] = link.title;
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        // Only absent fields are left out; unlike in the block text, an empty string is written.
        if (value) json[key] = *value;
    };
    put("description", link.description);
    put("host", link.host);
    put("favicon", link.favicon);
    put("image", link.image);
    put("accent", link.accent);
    put("at", link.at);
    put("preview", link.preview);
    if (link.size) json["size"] = std::string(MarkdownRichLinkSizes::rawValue(*link.size));
}

void from_json(const nlohmann::json& json, MarkdownRichLink& link) {
    // Starts from an empty card, so no field of the target's earlier value survives.
    link = MarkdownRichLink();
    // The address and the title are required: `at` throws when either is missing.
    link.url = json.at("url").get<std::string>();
    link.title = json.at("title").get<std::string>();
    const auto read = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        // A missing key and an explicit null both mean absent; a value that is not a string
        // throws.
        if (found == json.end() || found->is_null()) return std::nullopt;
        return found->get<std::string>();
    };
    link.description = read("description");
    link.host = read("host");
    link.favicon = read("favicon");
    link.image = read("image");
    link.accent = read("accent");
    link.at = read("at");
    link.preview = read("preview");
    if (const auto size = read("size")) {
        link.size = MarkdownRichLinkSizes::fromRawValue(*size);
        if (!link.size) throw nlohmann::json::type_error::create(302, "unknown card size", &json);
    }
}

}  // namespace tovu
