/*
 * Builds the edits that insert whole blocks (table, rule, callout, fences, footnote), completes a
 * typed code fence and turns a pasted address into a link. Most block inserts ask blockInsertion
 * which line breaks they need, then return one replacement together with the selection after it.
 * That selection is computed in UTF-16 units of the new text, so its offsets depend on the exact
 * length of the templates and must change with them.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownCommandParts.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Regex.h"

#include <algorithm>
#include <limits>

namespace tovu::command_engine {

namespace {

// tableEdit selects the first header by position: it starts 2 units in and "Column 1" is 8 units
// long.
constexpr std::u16string_view tableTemplate = u"| Column 1 | Column 2 |\n| --- | --- |\n|  |  |\n";

// The line breaks a block needs around the range it replaces to stand on lines of its own.
struct BlockInsertion {
    // The range is passed on unchanged; prefix and suffix are views of string literals, so they
    // stay valid.
    Utf16Range range;
    std::u16string_view prefix;
    std::u16string_view suffix;
};

BlockInsertion blockInsertion(std::u16string_view text, Utf16Range range) {
    BlockInsertion insertion{range, u"", u""};
    // In the middle of a line two breaks are written, because one would leave the block directly
    // below a paragraph, where Markdown reads "---" as a heading underline.
    if (range.location > 0 && text[static_cast<std::size_t>(range.location - 1)] != u'\n') insertion.prefix = u"\n\n";
    // A block that ends in a line feed gets a blank line after it this way; at the end of the
    // text, or before an existing line feed, nothing is added.
    if (range.end() < length16(text) && text[static_cast<std::size_t>(range.end())] != u'\n') insertion.suffix = u"\n";
    return insertion;
}

// Inserts a block at the selection's end; the selection afterwards is given relative to where
// the block's own text starts.
MarkdownEdit insertAtEnd(std::u16string_view text, Utf16Range selection, std::u16string_view block, int64_t offset,
                         int64_t length) {
    // The empty range at the selection's end means selected text is kept and the block follows it.
    const auto insertion = blockInsertion(text, {selection.end(), 0});
    std::u16string replacement(insertion.prefix);
    replacement += block;
    replacement += insertion.suffix;
    return {insertion.range, std::move(replacement), {selection.end() + length16(insertion.prefix) + offset, length}};
}

}  // namespace

Edit tableEdit(std::u16string_view text, Utf16Range selection) {
    return insertAtEnd(text, selection, tableTemplate, 2, 8);
}

// Offset 4 is the length of the rule with its line feed: after "ab" the prefix takes 2 units, so
// the caret lands at 2 + 2 + 4 = 8, the line after the rule.
Edit ruleEdit(std::u16string_view text, Utf16Range selection) { return insertAtEnd(text, selection, u"---\n", 4, 0); }

// Without a selection an empty callout is inserted at the caret; with one, the touched lines are
// quoted in place under a header line.
Edit calloutEdit(std::u16string_view text, Utf16Range selection) {
    if (selection.length == 0) {
        const auto insertion = blockInsertion(text, {selection.location, 0});
        std::u16string replacement(insertion.prefix);
        replacement += u"> [!note]\n> ";
        replacement += insertion.suffix;
        // 12 units are the header line with its line feed (10) and the "> " of the next line, so
        // typing goes on inside the callout.
        return MarkdownEdit{
            insertion.range, std::move(replacement), {selection.location + length16(insertion.prefix) + 12, 0}};
    }
    const auto block = blockRange(text, selection);
    const auto parsed = lines(text, block);
    std::u16string replacement = u"> [!note]\n";
    // No line break is added in this loop, so the lines stay apart only by the breaks their own
    // ranges contain.
    for (const auto& range : parsed.ranges) {
        replacement += u"> ";
        replacement += platform::substring(text, range);
    }
    const auto length = length16(replacement);
    // The first 10 units are the header line; the selection covers the quoted lines after it.
    return MarkdownEdit{block, std::move(replacement), {block.location + 10, length - 10}};
}

Edit fenceEdit(std::u16string_view opening, std::u16string_view closing, std::u16string_view text,
               Utf16Range selection) {
    Utf16Range range{selection.location, 0};
    std::u16string_view body;
    if (selection.length > 0) {
        // A fence has to stand on its own line, so a partial selection grows to whole lines.
        range = blockRange(text, selection);
        body = platform::substring(text, range);
        // One final break is dropped because the code below writes its own before the closing
        // fence. The two-unit break is tested first, or a carriage return would stay behind in the
        // body.
        if (body.ends_with(u"\r\n")) {
            body.remove_suffix(2);
        } else if (body.ends_with(u"\n") || body.ends_with(u"\r")) {
            body.remove_suffix(1);
        }
    }
    const auto insertion = blockInsertion(text, range);
    std::u16string replacement(insertion.prefix);
    replacement += opening;
    replacement += body;
    replacement += u'\n';
    replacement += closing;
    replacement += u'\n';
    replacement += insertion.suffix;
    // Puts the caret after the body and before the break that precedes the closing fence. In an
    // empty text "```\n" gives caret 4, the empty line between the fences.
    const int64_t caret = range.location + length16(insertion.prefix) + length16(opening) + length16(body);
    return MarkdownEdit{range, std::move(replacement), {caret, 0}};
}

// Takes one more than the largest number in use and does not fill gaps: with [^1] and [^7] the
// result is 8. References and definitions both count, and named footnotes do not match the
// pattern.
std::optional<int64_t> nextFootnoteNumber(std::u16string_view text) {
    int64_t largest = 0;
    try {
        const auto pattern = platform::Regex::cached(R"(\[\^(\d+)\])");
        for (const auto& match : pattern->allMatches(text)) {
            const auto group = match.group(text, 1);
            if (!group) continue;
            // A number too large for 64 bits yields no value and is passed over.
            if (const auto value = decimalValue(*group)) largest = std::max(largest, *value);
        }
    } catch (const platform::RegexError&) {
        // A pattern that cannot run gives the first number, as for a note without footnotes.
        return 1;
    }
    // Adding one to the largest value would overflow, which is undefined for signed integers.
    if (largest == std::numeric_limits<int64_t>::max()) return std::nullopt;
    return largest + 1;
}

Edit footnoteEdit(std::u16string_view text, Utf16Range selection) {
    // After the largest number there is none to give; the note stays as it is.
    const auto number = nextFootnoteNumber(text);
    if (!number) return std::nullopt;
    const auto reference = u"[^" + decimalText(*number) + u"]";
    const int64_t end = selection.end();
    // Reference and definition stand apart but must form one edit, so the text between them is
    // taken along and written again.
    const auto rest = sub(text, end, length16(text));
    std::u16string_view separator;
    if (!rest.empty()) {
        // Leaves a blank line before the definition, counting a break that the text already ends
        // with.
        separator = endsWithLineBreak(rest) ? u"\n" : u"\n\n";
    } else {
        separator = end == 0 ? u"" : u"\n\n";
    }
    std::u16string replacement = reference;
    replacement += rest;
    replacement += separator;
    replacement += reference;
    replacement += u": ";
    // The caret goes to the end of the new definition. In "Hi there" with the caret at 2 the
    // replacement is 18 units long, so the caret becomes 20, the end of the note.
    const int64_t caret = end + length16(replacement);
    return MarkdownEdit{platform::rangeFromBounds(end, length16(text)), std::move(replacement), {caret, 0}};
}

}  // namespace tovu::command_engine

namespace tovu {

using namespace command_engine;

// Scans the whole text for code blocks; a caller that already has them uses the other overload.
std::optional<MarkdownEdit> MarkdownCommandEngine::fenceCompletion(std::u16string_view text, Utf16Range selection) {
    return fenceCompletion(text, selection, MarkdownDocumentParser::codeBlocks(text));
}

std::optional<MarkdownEdit> MarkdownCommandEngine::fenceCompletion(std::u16string_view text, Utf16Range selection,
                                                                   std::span<const MarkdownCodeBlock> codeBlocks) {
    if (selection.length != 0) return std::nullopt;
    selection = platform::clampedRange(selection, text);
    const int64_t caret = selection.location;
    const auto line = lineAt(text, caret);
    const auto before = sub(text, line.location, caret);
    std::size_t spaces = 0;
    while (spaces < before.size() && before[spaces] == u' ') ++spaces;
    // Accepts exactly three backticks after at most three spaces; four spaces would make the line
    // indented code in Markdown, and a language name or a fourth backtick ends the match.
    if (spaces > 3 || before.substr(spaces) != u"```") return std::nullopt;
    if (!platform::trimming(sub(text, caret, line.end()), platform::CharacterClass::whitespaceAndNewlines).empty()) {
        return std::nullopt;
    }
    // Inside a block that opened on another line the typed fence closes that block, so no partner
    // is added. A block opening on this line is the one just typed.
    for (const auto& block : codeBlocks) {
        if (block.range.location <= line.location && line.location < block.range.end() &&
            block.openingFence.location != line.location) {
            return std::nullopt;
        }
    }
    const std::u16string indent(spaces, u' ');
    const auto lineText = platform::substring(text, line);
    std::u16string replacement;
    // The insertion point is the line's end, which lies after its line break if there is one. The
    // last line has none and so needs the break written first: "```" alone gets "\n```" at 3, and
    // the caret stays at 3.
    if (endsWithLineBreak(lineText)) {
        replacement = indent + u"```\n";
    } else {
        replacement = u"\n" + indent + u"```";
    }
    return MarkdownEdit{{line.end(), 0}, std::move(replacement), {caret, 0}};
}

std::optional<MarkdownEdit> MarkdownCommandEngine::linkEdit(std::u16string_view pasting, std::u16string_view text,
                                                            Utf16Range selection) {
    selection = platform::clampedRange(selection, text);
    // With nothing selected there is no label, and the caller pastes as usual.
    if (selection.length == 0) return std::nullopt;
    const auto url = platform::trimming(pasting, platform::CharacterClass::whitespaceAndNewlines);
    if (!isURL(url)) return std::nullopt;
    const auto label = platform::substring(text, selection);
    for (const auto unit : label) {
        if (platform::isLineTerminator(unit)) return std::nullopt;
    }
    // A selected address is meant to be replaced by the pasted one, not to become its label.
    if (isURL(platform::trimming(label, platform::CharacterClass::whitespaceAndNewlines))) return std::nullopt;
    // A bracket, or a backslash at the end, would end the label early: escape them, and double a
    // backslash that would otherwise escape the bracket after it.
    std::u16string written;
    const bool needsEscape = label.find_first_of(u"[]") != std::u16string_view::npos || label.ends_with(u"\\");
    if (needsEscape) {
        for (std::size_t index = 0; index < label.size(); ++index) {
            const char16_t unit = label[index];
            const bool bracket = unit == u'[' || unit == u']';
            // Other backslashes stay single, so escapes the user wrote in the label keep their
            // meaning.
            const bool backslashBeforeBracket =
                unit == u'\\' && (index + 1 == label.size() || label[index + 1] == u'[' || label[index + 1] == u']');
            if (bracket || backslashBeforeBracket) written += u'\\';
            written += unit;
        }
    } else {
        written = label;
    }
    std::u16string replacement = u"[" + written + u"](";
    replacement += url;
    replacement += u")";
    // Places the caret behind the closing parenthesis: "docs" at 3 with a 9-unit address makes 1 +
    // 4 + 2 + 9 + 1 = 17 units, so the caret is 20.
    const int64_t caret = selection.location + length16(replacement);
    return MarkdownEdit{selection, std::move(replacement), {caret, 0}};
}

}  // namespace tovu
