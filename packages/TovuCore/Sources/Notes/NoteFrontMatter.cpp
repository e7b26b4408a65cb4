/*
 * Reads the raw text of front matter into properties and answers questions about them.
 * headerExtents assigns lines to header lines and interprets their values; parsedProperties keeps
 * the extents it understood, and the lookups by name and the link collection build on that list.
 * Each such query parses the raw text again, so its answer follows the current text. Line indexes
 * count the pieces of rawLines, which lets results be matched back to the raw lines.
 */
#include "TovuCore/Notes/NoteFrontMatter.h"

#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <set>

namespace tovu {

using namespace note_text;
using namespace front_matter_syntax;

constexpr auto valueKindNames = enumNames<NoteFrontMatter::ValueKind>({
    {NoteFrontMatter::ValueKind::text, "text"},
    {NoteFrontMatter::ValueKind::list, "list"},
    {NoteFrontMatter::ValueKind::number, "number"},
    {NoteFrontMatter::ValueKind::checkbox, "checkbox"},
    {NoteFrontMatter::ValueKind::date, "date"},
    {NoteFrontMatter::ValueKind::dateTime, "dateTime"},
    {NoteFrontMatter::ValueKind::tags, "tags"},
    {NoteFrontMatter::ValueKind::aliases, "aliases"},
});

std::string_view NoteFrontMatter::rawValue(ValueKind kind) { return valueKindNames.name(kind); }

std::optional<NoteFrontMatter::ValueKind> NoteFrontMatter::valueKindFromRawValue(std::string_view raw) {
    return valueKindNames.value(raw);
}

std::string_view NoteFrontMatter::obsidianName(ValueKind kind) {
    switch (kind) {
        case ValueKind::list:
            return "multitext";
        case ValueKind::dateTime:
            return "datetime";
        default:
            return rawValue(kind);
    }
}

// Compares with the names obsidianName gives, so "multitext" finds the list kind and "list" finds
// nothing. Only the input is lowercased; a name with a capital letter in it would never match.
std::optional<NoteFrontMatter::ValueKind> NoteFrontMatter::valueKindFromObsidianName(std::string_view name) {
    const std::string lower = platform::lowercased(name);
    for (ValueKind kind : allValueKinds) {
        if (obsidianName(kind) == lower) return kind;
    }
    return std::nullopt;
}

bool NoteFrontMatter::holdsList(ValueKind kind) {
    return kind == ValueKind::list || kind == ValueKind::tags || kind == ValueKind::aliases;
}

// MARK: Property

bool NoteFrontMatter::Property::isNull() const {
    // Neither null form is longer than four bytes, so longer values skip the lowercasing. A quoted
    // "null" is six bytes with its quotes and therefore stays text.
    if (isBlockText || rawValue.size() > 4) return false;
    const std::string lower = platform::lowercased(rawValue);
    return lower == "null" || lower == "~";
}

std::string NoteFrontMatter::Property::displayValue() const {
    // Lists come first because a block list leaves rawValue unset. Block text is returned
    // undecoded, since quotes in it belong to the text.
    if (listValues) return joined(*listValues, ", ");
    if (isBlockText) return rawValue;
    if (isNull()) return {};
    return decodeScalar(rawValue);
}

std::vector<std::string> NoteFrontMatter::Property::items() const {
    if (listValues) return *listValues;
    std::string text = isBlockText ? rawValue : isNull() ? std::string() : decodeScalar(rawValue);
    // A null or empty scalar has no items, whereas valuesOf below gives one empty string for it.
    if (text.empty()) return {};
    return {std::move(text)};
}

std::string NoteFrontMatter::Property::editorValue() const {
    if (!listValues) return displayValue();
    const bool itemHoldsComma = std::any_of(listValues->begin(), listValues->end(), [](const std::string& item) {
        return item.find(',') != std::string::npos;
    });
    // Joined plainly, the items "a, b" and "c" would look like three. When an item holds a comma,
    // the list is written in brackets with each item as a YAML scalar.
    if (!itemHoldsComma) return joined(*listValues, ", ");
    std::vector<std::string> written;
    for (const auto& item : *listValues) written.push_back(yamlScalar(item));
    return "[" + joined(written, ", ") + "]";
}

// MARK: Reading

namespace front_matter_syntax {

namespace {

using Lines = std::vector<std::string_view>;

// The end of the lines after `from` that continue a property: indented lines, and empty lines that
// more indented lines follow (YAML reads those as part of the value, in any number).
std::size_t continuationEnd(const Lines& lines, std::size_t from) {
    // The end moves only on an indented line, so empty lines after the last one are left out: "
    // a", "", "  b", "" from index 1 gives 4.
    std::size_t end = from;
    for (std::size_t index = from; index < lines.size(); ++index) {
        if (isIndented(lines[index])) {
            end = index + 1;
        } else if (!lines[index].empty()) {
            break;
        }
    }
    return end;
}

// Block-list items written without indentation ("- a"), with their own continuation lines and the
// empty lines between them.
std::size_t unindentedItemsEnd(const Lines& lines, std::size_t from) {
    std::size_t end = from;
    for (std::size_t index = from; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        // Indented lines count only once an item has been seen. When the first line is no item,
        // the result equals `from` and nothing is claimed.
        if (line.starts_with("- ") || line == "-" || (end > from && isIndented(line))) {
            end = index + 1;
        } else if (!line.empty() || end == from) {
            break;
        }
    }
    return end;
}

// The items of a block list, or nothing when a line is neither an item ("-" first) nor a deeper
// continuation of the item above it.
std::optional<std::vector<std::string>> blockListItems(const Lines& lines) {
    std::vector<std::string> items;
    Lines item;
    std::size_t itemIndentation = 0;
    const auto endItem = [&] {
        // A lone "-" stores one empty piece, so the vector is not empty and the item is still
        // added.
        if (!item.empty()) items.push_back(decodeScalar(foldedLines(item)));
        item.clear();
    };
    for (std::string_view line : lines) {
        const std::string_view trimmed = trimWhitespace(line);
        if (trimmed.empty()) {
            // Empty lines inside an item are kept because folding turns them into line feeds;
            // those before the first item are dropped.
            if (!item.empty()) item.push_back(trimmed);
            continue;
        }
        const std::size_t indentation = leadingWhiteSpaceCharacters(line);
        // A dash indented deeper than the current item's dash is text of that item: "- a" followed
        // by "  - b" gives the single item "a - b", not a nested list.
        if (beginsWithCharacter(trimmed, '-') && (item.empty() || indentation <= itemIndentation)) {
            endItem();
            item.push_back(trimWhitespace(trimmed.substr(1)));
            itemIndentation = indentation;
        } else if (!item.empty() && indentation > itemIndentation) {
            item.push_back(trimmed);
        } else {
            return std::nullopt;
        }
    }
    endItem();
    return items;
}

}  // namespace

std::vector<HeaderExtent> headerExtents(std::string_view rawContent) {
    using Kind = NoteFrontMatter::ValueKind;
    Lines lines = rawLines(rawContent);
    for (auto& line : lines) line = lineContent(line);

    std::vector<HeaderExtent> extents;
    for (std::size_t index = 0; index < lines.size();) {
        const auto head = header(lines[index]);
        // A line that is no header and was not claimed by the header above it gets no extent.
        if (!head) {
            ++index;
            continue;
        }
        const std::size_t first = index;
        const std::string_view value = head->value;
        const bool blockScalar = isBlockScalarIndicator(value);

        std::size_t end = first + 1;
        if (value.starts_with('[') || value.starts_with('{')) {
            // A flow collection runs to the line that closes it, however that line is indented.
            if (const auto closing = flowCollectionEnd(lines, first, value)) end = *closing + 1;
        }
        // Runs after the flow collection has been closed, so indented lines below the closing
        // bracket also belong to the property. If the collection is never closed, only the header
        // line and its continuation are taken.
        end = continuationEnd(lines, end);
        // Tried only when the header has no value and no indented lines follow. For "tags:", "-
        // a", "- b" the end moves from 1 to 3, and the next header is looked for at index 3.
        if (value.empty() && end == first + 1) end = unindentedItemsEnd(lines, end);
        index = end;

        HeaderExtent extent{head->key, first, end, std::nullopt};
        NoteFrontMatter::ParsedProperty entry;
        entry.property.name = head->key;
        entry.firstLine = first;
        entry.endLine = end;
        // The end is at least first + 1, so this range is valid and is empty for a property on one
        // line.
        const Lines following(lines.begin() + static_cast<std::ptrdiff_t>(first + 1),
                              lines.begin() + static_cast<std::ptrdiff_t>(end));
        if (blockScalar) {
            entry.property.rawValue = blockText(following, value.starts_with('>'));
            entry.property.isBlockText = true;
        } else if (value.empty() && !following.empty()) {
            auto items = blockListItems(following);
            // A nested mapping or any other stray line: not a list this reader understands.
            if (!items) {
                // The extent is kept without a parsed property, so containsProperty finds the key
                // while value and values do not.
                extents.push_back(std::move(extent));
                continue;
            }
            entry.property.valueKind = Kind::list;
            entry.property.listValues = std::move(items);
            entry.usesBlockList = true;
        } else {
            Lines valueLines{value};
            valueLines.insert(valueLines.end(), following.begin(), following.end());
            // Folding comes before the flow-list test, so "[a," and "  b]" are read as the one
            // value "[a, b]". An empty value with no lines after it also comes here and stays an
            // empty string.
            entry.property.rawValue = foldedLines(valueLines);
            if (auto flow = flowListValues(entry.property.rawValue)) {
                entry.property.valueKind = Kind::list;
                entry.property.listValues = std::move(flow);
            } else {
                entry.property.valueKind = inferredKind(entry.property.rawValue);
            }
        }
        extent.parsed = std::move(entry);
        extents.push_back(std::move(extent));
    }
    return extents;
}

}  // namespace front_matter_syntax

std::vector<NoteFrontMatter::ParsedProperty> NoteFrontMatter::parsedProperties() const {
    std::vector<ParsedProperty> parsed;
    for (auto& extent : headerExtents(rawContent_)) {
        if (extent.parsed) parsed.push_back(std::move(*extent.parsed));
    }
    return parsed;
}

std::vector<NoteFrontMatter::Property> NoteFrontMatter::properties() const {
    std::vector<Property> result;
    for (auto& entry : parsedProperties()) result.push_back(std::move(entry.property));
    return result;
}

namespace {
// With duplicate names the first property wins, and letter case matters. The pointer leads into
// the given vector, so callers keep that vector in a local variable while they use it.
const NoteFrontMatter::Property* firstNamed(const std::vector<NoteFrontMatter::Property>& properties,
                                            std::string_view name) {
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const NoteFrontMatter::Property& property) { return property.name == name; });
    return found == properties.end() ? nullptr : &*found;
}

// A missing property gives no values, but an existing null one gives a single empty string.
std::vector<std::string> valuesOf(const NoteFrontMatter::Property* property) {
    if (!property) return {};
    if (property->listValues) return *property->listValues;
    return {property->displayValue()};
}
}  // namespace

std::optional<std::string> NoteFrontMatter::value(std::string_view name) const {
    const auto all = properties();
    const Property* property = firstNamed(all, name);
    if (!property) return std::nullopt;
    return property->displayValue();
}

std::vector<std::string> NoteFrontMatter::values(std::string_view name) const {
    const auto all = properties();
    return valuesOf(firstNamed(all, name));
}

// Asks the extents rather than the parsed properties, so a key whose lines could not be read still
// counts as present.
bool NoteFrontMatter::containsProperty(std::string_view name) const {
    const auto extents = headerExtents(rawContent_);
    return std::any_of(extents.begin(), extents.end(), [&](const HeaderExtent& extent) { return extent.key == name; });
}

bool NoteFrontMatter::isEmpty() const { return trimWhitespaceAndNewlines(rawContent_).empty(); }

std::vector<std::string> NoteFrontMatter::linkTargets() const {
    const auto all = properties();
    std::vector<std::string> targets;
    for (const auto& property : all) {
        for (const auto& value : valuesOf(firstNamed(all, property.name))) {
            // The byte test alone would let through "[[" and "]]" around nothing but a combining
            // mark, which adds bytes but no character; counting graphemes excludes it.
            // "[[Plan|P]]" has 10 bytes and gives the 6 bytes "Plan|P", with the part after the
            // bar kept.
            if (value.size() > 4 && beginsWith(value, "[[") && endsWith(value, "]]") &&
                platform::graphemeCount(value) > 4) {
                targets.push_back(value.substr(2, value.size() - 4));
            }
        }
    }
    return targets;
}

std::vector<std::string> NoteFrontMatter::links(const std::vector<std::string>& body,
                                                const NoteFrontMatter& frontMatter) {
    std::vector<std::string> result = body;
    std::set<std::string> seen;
    for (const auto& link : body) seen.insert(platform::lowercased(link));
    for (const auto& target : frontMatter.linkTargets()) {
        if (seen.insert(platform::lowercased(target)).second) result.push_back(target);
    }
    return result;
}

std::vector<std::string> NoteFrontMatter::linesNotShownAsProperties() const {
    const auto parsed = parsedProperties();
    const auto lines = rawLines(rawContent_);
    std::vector<std::string> hidden;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // These indexes agree with the parsed ranges because both sides cut the text with
        // rawLines. Extents without a parsed property are absent here, so a nested mapping is
        // reported together with its header line.
        const bool inProperty = std::any_of(parsed.begin(), parsed.end(), [&](const ParsedProperty& entry) {
            return index >= entry.firstLine && index < entry.endLine;
        });
        if (inProperty) continue;
        const std::string_view content = lineContent(lines[index]);
        const std::string_view trimmed = trimWhitespace(content);
        if (trimmed.empty() || beginsWithCharacter(trimmed, '#')) continue;
        // The trimmed text serves only for the test; the reported line keeps its indentation and
        // loses just its line end.
        hidden.emplace_back(content);
    }
    return hidden;
}

}  // namespace tovu
