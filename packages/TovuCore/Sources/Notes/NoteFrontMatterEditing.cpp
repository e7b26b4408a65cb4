// The writing side of NoteFrontMatter: every edit rewrites only the lines of the property it
// touches and keeps every other line of the block, comments and unknown lines included.

#include "TovuCore/Notes/FrontMatterSyntax.h"
#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/NoteText.h"

#include <algorithm>

namespace tovu {

using namespace note_text;
using namespace front_matter_syntax;

namespace {

using OwnedLines = std::vector<std::string>;

// Each line with its own line end, as `rawLines` cuts them; a line written by an edit has none.
OwnedLines linesOf(const std::string& rawContent) {
    // The views from `rawLines` are copied into strings, so an edit can erase, insert or rewrite
    // lines without touching the text they were cut from.
    OwnedLines lines;
    for (std::string_view line : rawLines(rawContent)) lines.emplace_back(line);
    return lines;
}

// The lines put back together: each keeps its own line end, and one without one (a line an edit
// wrote) ends in a line feed unless it is the last.
NoteFrontMatter joinedLines(const OwnedLines& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        text += lines[index];
        // Example: "a: 1" and "b: 2" without line ends join as "a: 1\nb: 2". An empty last line
        // therefore makes the text end in a line feed, which `replacingLines` relies on when it
        // appends.
        if (index + 1 < lines.size() && lineEnding(lines[index]).empty()) text += '\n';
    }
    return NoteFrontMatter(std::move(text));
}

// Exact, case-sensitive match. When a name occurs twice, the first one counts. The pointer leads
// into `parsed`, so the caller must keep that vector alive while using it; the same holds for
// `firstExtent` and its `extents`.
const NoteFrontMatter::ParsedProperty* firstParsed(const std::vector<NoteFrontMatter::ParsedProperty>& parsed,
                                                   std::string_view name) {
    const auto found = std::find_if(parsed.begin(), parsed.end(), [&](const NoteFrontMatter::ParsedProperty& entry) {
        return entry.property.name == name;
    });
    return found == parsed.end() ? nullptr : &*found;
}

// The first header of that name with all its lines, also one that makes no property (a nested
// mapping): setting the name replaces it rather than adding a second key that YAML readers refuse.
const HeaderExtent* firstExtent(const std::vector<HeaderExtent>& extents, std::string_view name) {
    const auto found =
        std::find_if(extents.begin(), extents.end(), [&](const HeaderExtent& extent) { return extent.key == name; });
    return found == extents.end() ? nullptr : &*found;
}

// The block with the lines of `extent` replaced, or with the new lines appended when it is absent.
NoteFrontMatter replacingLines(const NoteFrontMatter& frontMatter, const HeaderExtent* extent,
                               const OwnedLines& replacement) {
    OwnedLines lines = linesOf(frontMatter.rawContent());
    if (extent) {
        // `firstLine` and `endLine` index the lines as `rawLines` cuts them, so the extent must
        // have been computed from this same raw content.
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(extent->firstLine);
        lines.erase(first, lines.begin() + static_cast<std::ptrdiff_t>(extent->endLine));
        // The position is computed afresh because the erase has invalidated `first`. The new lines
        // land where the old ones stood, so the property keeps its place in the block.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(extent->firstLine), replacement.begin(),
                     replacement.end());
    } else {
        // An empty last element only stands for the end of the text. Left in place, it would
        // become a blank line between the old lines and the new ones.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        lines.insert(lines.end(), replacement.begin(), replacement.end());
        // The empty element makes `joinedLines` put a line feed after the last new line: "a: 1"
        // with "b: 2" appended becomes "a: 1\nb: 2\n".
        lines.emplace_back();
    }
    return joinedLines(lines);
}

// Tells whether a scalar already reads as the kind it is to be converted to. Only the four kinds
// with a fixed written form can match; text and the list kinds answer false, and `converting` does
// not ask about them.
bool matchesKindPattern(std::string_view value, NoteFrontMatter::ValueKind kind) {
    using Kind = NoteFrontMatter::ValueKind;
    switch (kind) {
        case Kind::number:
            return isNumber(value);
        case Kind::checkbox:
            return matches("^(?i:true|false)$", value);
        case Kind::date:
            return isDate(value);
        case Kind::dateTime:
            return isDateTime(value);
        default:
            return false;
    }
}

}  // namespace

NoteFrontMatter NoteFrontMatter::setting(std::string_view name, std::string_view value, ValueKind kind) const {
    const auto extents = headerExtents(rawContent_);
    const HeaderExtent* extent = firstExtent(extents, name);
    // An extent without a parsed property, such as a nested mapping, counts as having no entry.
    // Its lines are still replaced, but its old form does not influence the new one.
    const ParsedProperty* entry = extent && extent->parsed ? &*extent->parsed : nullptr;
    // A list kind is written as a block list, except where the property already holds a list in
    // another form. That one is rewritten as a single line, so an edit does not change the layout
    // the note uses.
    const bool asBlockList = holdsList(kind) && (!entry || !entry->property.listValues || entry->usesBlockList);
    if (asBlockList) return replacingLines(*this, extent, renderedBlockList(name, listItems(value)));
    // The namespace has to be spelled out for `rendered`: inside this class the plain name finds
    // the member function instead.
    return replacingLines(*this, extent, {front_matter_syntax::line(name, front_matter_syntax::rendered(value, kind))});
}

// Unlike `setting`, this writes a block list even where the property held its list on one line. An
// absent name is appended at the end.
NoteFrontMatter NoteFrontMatter::settingList(std::string_view name, const std::vector<std::string>& list) const {
    const auto extents = headerExtents(rawContent_);
    return replacingLines(*this, firstExtent(extents, name), renderedBlockList(name, list));
}

NoteFrontMatter NoteFrontMatter::removing(std::string_view name) const {
    const auto parsed = parsedProperties();
    // Looks among parsed properties and not header extents, so a header that makes no property,
    // such as a nested mapping, stays in the block. With duplicate names only the first is
    // removed.
    const ParsedProperty* entry = firstParsed(parsed, name);
    if (!entry) return *this;
    OwnedLines lines = linesOf(rawContent_);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(entry->firstLine),
                lines.begin() + static_cast<std::ptrdiff_t>(entry->endLine));
    return joinedLines(lines);
}

std::optional<NoteFrontMatter> NoteFrontMatter::renaming(std::string_view oldName, std::string_view newName) const {
    // Space around the new name is forgiven here, although `isValidName` refuses it, because the
    // checks and the written key use the trimmed form.
    const std::string_view trimmed = trimWhitespace(newName);
    // Must come before the presence check below, which would otherwise find the property itself
    // and refuse to keep its own name.
    if (trimmed == oldName) return *this;
    if (!isValidName(trimmed) || containsProperty(trimmed)) return std::nullopt;
    const auto parsed = parsedProperties();
    const ParsedProperty* entry = firstParsed(parsed, oldName);
    if (!entry) return std::nullopt;

    OwnedLines lines = linesOf(rawContent_);
    std::string& headerLine = lines[entry->firstLine];
    const auto head = header(lineContent(headerLine));
    // Only the key changes. The rest of the header line and its line end are carried over, and the
    // lines below it, such as block list items, are not touched. The right side is built
    // completely before the assignment, so views into the old header line stay readable until
    // then.
    headerLine = yamlKey(trimmed) + ":" + std::string(head->rest) + std::string(lineEnding(headerLine));
    return joinedLines(lines);
}

bool NoteFrontMatter::isValidName(std::string_view name) {
    // The size comparison refuses leading and trailing whitespace. A line feed would split the
    // header over two lines, and a plain line that begins with "#" is a comment in YAML.
    const std::string_view trimmed = trimWhitespace(name);
    return !trimmed.empty() && trimmed.size() == name.size() && findLineFeed(name) == std::string_view::npos &&
           !beginsWithCharacter(name, '#');
}

// The result depends on the argument alone; nothing of the current content is kept. Text that is
// not empty gets a final line feed if it lacks one.
NoteFrontMatter NoteFrontMatter::replacingRawContent(std::string_view rawContent) const {
    std::string text(rawContent);
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    return NoteFrontMatter(std::move(text));
}

std::string NoteFrontMatter::rendered() const {
    if (isEmpty()) return {};
    // The line feed is added only when missing, so the closing "---" stands on a line of its own
    // without a blank line before it.
    return "---\n" + rawContent_ + (rawContent_.ends_with('\n') ? "" : "\n") + "---\n";
}

NoteFrontMatter NoteFrontMatter::converting(std::string_view name, ValueKind kind) const {
    const auto all = properties();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Property& property) { return property.name == name; });
    // Block text is never converted, and an absent name leaves the front matter as it is.
    if (found == all.end() || found->isBlockText) return *this;
    const Property& property = *found;

    switch (kind) {
        case ValueKind::number:
        case ValueKind::checkbox:
        case ValueKind::date:
        case ValueKind::dateTime: {
            if (property.isList()) return *this;
            const std::string value(trimWhitespace(property.displayValue()));
            // An empty value may take any of these kinds. Otherwise the text must already fit:
            // "True" can become a checkbox, "yes" cannot and leaves the property unchanged.
            if (!value.empty() && !matchesKindPattern(value, kind)) return *this;
            return setting(name, value, kind);
        }
        case ValueKind::list:
        case ValueKind::tags:
        case ValueKind::aliases: {
            std::vector<std::string> values;
            const auto add = [&](std::string_view value) {
                if (kind == ValueKind::tags) {
                    while (beginsWithCharacter(value, '#')) value.remove_prefix(1);
                }
                // Checked after the "#" signs are gone, so a tag item of nothing but "#" is
                // dropped.
                if (!value.empty()) values.emplace_back(value);
            };
            for (const auto& item : property.items()) {
                // Items of an existing list are taken whole, commas included; only a scalar is
                // split.
                if (property.isList()) {
                    add(item);
                    continue;
                }
                std::size_t start = 0;
                // The loop runs up to and including the end of the text, so the piece after the
                // last comma is added too. For "red, blue" the cuts are at 3 and 9, giving "red"
                // and, trimmed, "blue".
                for (std::size_t comma = 0; comma <= item.size(); comma = characterEnd(item, comma)) {
                    if (comma == item.size() || isCharacterAt(item, comma, ',')) {
                        add(trimWhitespace(std::string_view(item).substr(start, comma - start)));
                        start = comma + 1;
                        // Leaves before the loop header would ask for the end of a character
                        // beyond the text.
                        if (comma == item.size()) break;
                    }
                }
            }
            // Without this check a one-line list whose items do not change would still be
            // rewritten as a block list.
            if (property.isList() && values == property.items()) return *this;
            return settingList(name, values);
        }
        case ValueKind::text: {
            // Only a list of at most one item becomes text, since a scalar could not hold the
            // others. What is already a scalar is left as written.
            if (!property.isList() || property.listValues->size() > 1) return *this;
            return setting(name, property.listValues->empty() ? std::string() : property.listValues->front(),
                           ValueKind::text);
        }
    }
    return *this;
}

}  // namespace tovu
