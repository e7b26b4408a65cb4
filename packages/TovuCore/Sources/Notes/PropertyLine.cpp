/*
 * Sorts a note's properties into tags, items and properties left out. `make` walks them in order,
 * sets tag values aside, skips what the note view shows elsewhere and passes the rest to `item`.
 * That settles the kind to show and builds a date, a check box or a list of tokens, with `token`
 * recognising links and mail addresses. Repeated tags are removed after the walk, since several
 * properties can supply them.
 */
#include "TovuCore/Notes/PropertyLine.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Notes/PropertyDate.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Regex.h"

#include <unordered_set>

namespace tovu {

using namespace note_text;
using Kind = NoteFrontMatter::ValueKind;

namespace {

// Blank values are dropped first, and a property left with none gives nothing, so it does not
// appear in the line.
std::optional<PropertyLine::Item> item(const NoteFrontMatter::Property& property, Kind kind) {
    std::vector<std::string> values;
    for (const auto& value : property.items()) {
        const std::string_view trimmed = trimWhitespace(value);
        if (!trimmed.empty()) values.emplace_back(trimmed);
    }
    if (values.empty()) return std::nullopt;

    // The declared kind is used only when the value fits it. A list declared as a number falls
    // back to the kind read from the value itself, and the item reports that kind.
    const Kind shown = PropertyTypes::valueFits(property, kind) ? kind : property.valueKind;
    PropertyLine::Item result{property.name, shown, PropertyLine::Tokens{}, joined(values, ", ")};
    switch (shown) {
        case Kind::date:
        case Kind::dateTime: {
            // Only a single value that parses becomes a date. Otherwise every value is shown as
            // plain text, without the list limit.
            if (values.size() == 1) {
                if (const auto parsed = PropertyDate::parse(values.front(), platform::Calendar::current())) {
                    result.value = PropertyLine::DateValue{parsed->date, parsed->includesTime};
                    break;
                }
            }
            PropertyLine::Tokens tokens;
            // The values can be moved out because `fullText` was joined from them above.
            for (auto& value : values) tokens.tokens.push_back(PropertyLine::TextToken{std::move(value)});
            result.value = std::move(tokens);
            break;
        }
        case Kind::checkbox:
            result.value = PropertyLine::Checkbox{platform::lowercased(values.front()) == "true"};
            break;
        default: {
            PropertyLine::Tokens tokens;
            for (std::size_t index = 0; index < values.size() && index < PropertyLine::listLimit; ++index) {
                tokens.tokens.push_back(PropertyLine::token(values[index]));
            }
            // Five values give three tokens and `more` = 2, while `fullText` still names all five.
            tokens.more = values.size() - tokens.tokens.size();
            result.value = std::move(tokens);
        }
    }
    return result;
}

}  // namespace

const std::set<std::string>& PropertyLine::keysDrawnElsewhere() {
    // The set is never destroyed, so the reference stays valid even while static objects are torn
    // down at exit.
    static const std::set<std::string>& keys = *new std::set<std::string>{
        "meeting",           "meeting_start",    "meeting_end", "calendar", "location", "meeting_url", "invitees",
        "calendar_event_id", "source_recording", "cssclasses",  "cssclass", "aliases",  "alias"};
    return keys;
}

PropertyLine PropertyLine::make(const NoteFrontMatter& frontMatter, std::string_view noteTitle,
                                const PropertyTypes& types) {
    PropertyLine line;
    std::vector<std::string> tags;
    for (const auto& property : frontMatter.properties()) {
        const std::string key = platform::lowercased(property.name);
        const Kind kind = types.kind(property);
        // The names are tested as well as the kind, because a types table may declare "tags" as
        // something else.
        if (kind == Kind::tags || key == "tags" || key == "tag") {
            for (const auto& value : property.items()) {
                std::string_view tag = trimWhitespace(value);
                while (beginsWithCharacter(tag, '#')) tag.remove_prefix(1);
                if (!tag.empty()) tags.emplace_back(tag);
            }
            continue;
        }
        if (keysDrawnElsewhere().contains(key)) continue;
        if (key == "type") {
            // Spaces, tabs and quotes are stripped from both ends, so a quoted "Meeting" counts as
            // meeting. Other types go on to be shown as ordinary items.
            const std::string type = platform::lowercased(trimmingScalars(property.displayValue(), [](char32_t scalar) {
                return scalar == U' ' || scalar == U'\t' || scalar == U'"' || scalar == U'\'';
            }));
            if (type == "meeting" || type == "voice-memo") continue;
        }
        // A title property is left out only when it repeats the note's title, ignoring letter
        // case; a different one is shown.
        if (key == "title" &&
            platform::caseInsensitiveCompare(trimWhitespace(property.displayValue()), trimWhitespace(noteTitle)) == 0) {
            continue;
        }
        if (auto shown = item(property, kind)) line.items.push_back(std::move(*shown));
    }
    std::unordered_set<std::string> seen;
    for (auto& tag : tags) {
        // `insert` reports whether the lower-cased tag is new, so of "Work" and "work" the first
        // spelling stays.
        if (seen.insert(platform::lowercased(tag)).second) line.tags.push_back(std::move(tag));
    }
    line.unshownLineCount = frontMatter.linesNotShownAsProperties().size();
    return line;
}

// The forms are tried from the most specific to the least: wiki link, Markdown link, bare web
// address, mail address. Whatever fails them all becomes plain text, so every value yields a
// token.
PropertyLine::Token PropertyLine::token(std::string_view value) {
    const std::string text(trimWhitespace(value));
    // "[[]]" has four characters, so more than four means there is something between the brackets.
    // "[[Plan|the plan]]" gives target "Plan" and label "the plan"; "[[Plan|]]" uses the target as
    // its label. A blank target falls through to the tests below.
    if (platform::graphemeCount(text) > 4 && beginsWith(text, "[[") && endsWith(text, "]]")) {
        const auto parts = wikiLinkParts(std::string_view(text).substr(2, text.size() - 4));
        const std::string_view target = parts.empty() ? std::string_view() : trimWhitespace(parts[0]);
        if (!target.empty()) {
            const std::string_view label = parts.size() > 1 ? trimWhitespace(parts[1]) : std::string_view();
            return NoteToken{std::string(target), std::string(label.empty() ? target : label)};
        }
    }
    try {
        const auto markdownLink = platform::Regex::cached(R"(^\[([^\]]+)\]\((https?://[^)\s]+)\)$)")->firstMatch(text);
        if (markdownLink) {
            if (auto url = platform::URL::parse(*markdownLink->group(text, 2))) {
                return WebToken{std::move(*url), std::string(*markdownLink->group(text, 1))};
            }
        }
    } catch (const platform::RegexError&) {
    }
    if (matches(R"(^https?://\S+$)", text, true)) {
        // `displayHost` is empty only for an address without a host, so this check allows it to be
        // dereferenced. The label is made before the address is moved away.
        if (auto url = platform::URL::parse(text); url && url->host()) {
            std::string label = *displayHost(*url);
            return WebToken{std::move(*url), std::move(label)};
        }
    }
    if (matches(R"(^[^@\s]+@[^@\s]+\.[A-Za-z]{2,}$)", text)) return MailToken{text};
    return TextToken{text};
}

}  // namespace tovu
