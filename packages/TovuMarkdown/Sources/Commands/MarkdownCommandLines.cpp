/*
 * Turns formatting, indenting, line-move, Return and backspace commands into one text edit plus
 * the selection that follows it. Formatting and indenting share a path: parseLine splits the lines
 * of the block into prefix parts and a body, the command changes the parts, and rewrite joins them
 * again and shifts the selection by the length differences. Return and backspace parse the caret's
 * line and either continue its prefix on a new line or take one part of it away. Line moves and
 * Return in code work on the raw text instead. The paths that reparse rely on ParsedLine::prefix
 * producing text that parseLine reads back the same way.
 */
#include "TovuMarkdown/Commands/MarkdownCommandParts.h"

#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <limits>

namespace tovu::command_engine {

namespace {

// Line breaks do not count as blanks, so a line holding just "-" and its break is no bullet, and a
// scan over leading blanks stops at the end of the line.
bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

}  // namespace

// Peels markers off the front in a fixed order: indent, quote markers, then either a heading or a
// list marker, and a checkbox only after a list marker. Whatever is left is the body, including
// the line break if the line was passed with one. "# - x" is therefore a heading with the body "-
// x", and "- # x" a bullet with the body "# x".
ParsedLine parseLine(std::u16string_view line) {
    ParsedLine parsed;
    std::size_t index = 0;
    while (index < line.size() && isBlank(line[index])) ++index;
    parsed.indent = std::u16string(line.substr(0, index));
    auto rest = line.substr(index);
    while (rest.starts_with(u">")) {
        // One space after ">" belongs to the marker, so both ">> x" and "> > x" give two quotes
        // and the body "x". A second space stays in the rest and ends the run.
        rest.remove_prefix(rest.size() > 1 && rest[1] == u' ' ? 2 : 1);
        ++parsed.quotes;
    }
    std::size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == u'#') ++hashes;
    // Seven hashes, or hashes with no blank after them such as "#tag", are no heading; they fall
    // through to the list checks and end up in the body.
    if (hashes >= 1 && hashes <= 6 && hashes < rest.size() && isBlank(rest[hashes])) {
        parsed.heading = static_cast<int>(hashes);
        rest.remove_prefix(hashes + 1);
    } else {
        // The blank after the marker is required, which keeps "**bold**" and "-5" out of the
        // lists. Just one blank is taken; further ones stay in the body.
        if (rest.size() >= 2 && (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*') && isBlank(rest[1])) {
            parsed.list = ListKind{false, std::nullopt};
            rest.remove_prefix(2);
        } else if (const auto digits = digitRunLength(rest);
                   digits > 0 && digits + 1 < rest.size() && rest[digits] == u'.' && isBlank(rest[digits + 1])) {
            parsed.list = ListKind{true, decimalValue(rest.substr(0, digits))};
            rest.remove_prefix(digits + 2);
        }
        if (parsed.list && rest.starts_with(u"[")) {
            // "[", one character, "]" and a blank.
            const auto mark = platform::graphemePrefix(rest.substr(1), 1);
            // The mark may span several UTF-16 units, so the position of "]" follows from its
            // size. For "[x] a" the mark has one unit, close is 2, and the four units "[x] "
            // become the task.
            const std::size_t close = 1 + mark.size();
            if (!mark.empty() && close + 1 < rest.size() && rest[close] == u']' && isBlank(rest[close + 1])) {
                // The checkbox is kept as written, blank included, so a custom mark survives a
                // command that does not touch it.
                parsed.task = std::u16string(rest.substr(0, close + 2));
                rest.remove_prefix(close + 2);
            }
        }
    }
    parsed.body = std::u16string(rest);
    parsed.isBlank = isBlankText(line);
    // Measures the prefix as it stands in the text, which can differ from the length of prefix():
    // ">> x" has 3 units here but is written back as "> > " with 4. Caret checks against the
    // existing text need this value.
    parsed.prefixLength = length16(line) - length16(rest);
    return parsed;
}

// Writes the markers in the order parseLine reads them, in one normal form: "*" and "+" become
// "-", and "007." becomes "7.". The ordinal is used only for a numbered line that has no number of
// its own.
std::u16string ParsedLine::prefix(int64_t ordinal) const {
    std::u16string out = indent;
    for (int64_t q = 0; q < quotes; ++q) out += u"> ";
    if (heading) {
        out.append(static_cast<std::size_t>(*heading), u'#');
        out += u' ';
    }
    if (list) {
        if (list->numbered) {
            out += decimalText(list->existing.value_or(ordinal));
            out += u". ";
        } else {
            out += u"- ";
        }
        if (task) out += *task;
    }
    return out;
}

BlockLines lines(std::u16string_view text, Utf16Range block) {
    BlockLines result;
    // An empty block still yields one empty line, so a command on an empty line has something to
    // put its marker on.
    if (block.length <= 0) {
        result.ranges.push_back({block.location, 0});
        result.parsed.push_back(parseLine(u""));
        return result;
    }
    for (int64_t position = block.location; position < block.end();) {
        const auto line = lineAt(text, position);
        result.ranges.push_back(line);
        result.parsed.push_back(parseLine(platform::substring(text, line)));
        // Moves on by at least one unit, so the loop ends even if a line range came back empty.
        position = std::max(position + 1, line.end());
    }
    return result;
}

// Blank lines between selected paragraphs get no markers, but a blank line on its own does, so a
// list can be started there. A block of several blank lines has no targets.
std::vector<std::size_t> targetLines(const BlockLines& block) {
    std::vector<std::size_t> targets;
    for (std::size_t index = 0; index < block.parsed.size(); ++index) {
        if (block.parsed.size() == 1 || !block.parsed[index].isBlank) targets.push_back(index);
    }
    return targets;
}

namespace {

// Writes every line of the block back from its parsed form and places the selection so that the
// caret stays behind the same body character.
Edit rewrite(std::u16string_view text, Utf16Range selection, Utf16Range block, const BlockLines& before,
             const std::vector<ParsedLine>& after) {
    std::u16string replacement;
    int64_t ordinal = 1;
    int64_t total = 0;
    int64_t beforeSelection = 0;
    for (std::size_t index = 0; index < after.size(); ++index) {
        const auto& line = after[index];
        const auto written = line.prefix(ordinal) + line.body;
        // Counts the numbered lines only, so blank lines between items leave no gap: "a", "", "b"
        // become "1. a", "", "2. b". The count stops at the largest value because signed overflow
        // is undefined.
        if (line.isNumbered()) ordinal = ordinal == std::numeric_limits<int64_t>::max() ? ordinal : ordinal + 1;
        replacement += written;
        const auto oldLength = before.ranges[index].length;
        const int64_t delta = length16(written) - oldLength;
        total += delta;
        const auto lineStart = before.ranges[index].location;
        // A caret at a line's start moves behind the new prefix, while a selection starting there
        // grows to cover it. Making "ab" a bullet turns the caret {0, 0} into {2, 0}, but the
        // selection {0, 2} into {0, 4}.
        const bool precedes = selection.length == 0 ? lineStart <= selection.location : lineStart < selection.location;
        if (precedes) beforeSelection += delta;
    }
    if (platform::substring(text, block) == replacement) return std::nullopt;
    // A selection that starts inside a prefix that shrinks would reach past the rewritten lines:
    // it ends with the new text at the latest.
    const int64_t newLength = length16(text) + total;
    // The lower bound matters when the caret sits inside a prefix that goes away: in "- ab" with
    // the caret at 1, 1 - 2 would be -1, and it lands at the block's start instead.
    const int64_t start = std::min(std::max(block.location, selection.location + beforeSelection), newLength);
    // Length changes not counted before the start fall inside the selection and resize it. For "-
    // " with {1, 1} and the bullet removed, the sum is 1 - 2 + 2 = 1, but the new text is empty,
    // so the length becomes 0.
    const int64_t length =
        std::min(std::max<int64_t>(0, selection.length + total - beforeSelection), newLength - start);
    return MarkdownEdit{block, std::move(replacement), {start, length}};
}

// True for an empty target list. A block of blank lines then counts as applied, no line is
// changed, and rewrite gives no edit.
bool allTargets(const BlockLines& block, const std::vector<std::size_t>& targets, auto predicate) {
    return std::all_of(targets.begin(), targets.end(), [&](std::size_t i) { return predicate(block.parsed[i]); });
}

}  // namespace

// Works in two passes: first it decides whether every target line already has the format, then it
// removes it from all of them or sets it on all of them. A mixed selection is thus made uniform by
// the first use and cleared by the second.
Edit blockEdit(MarkdownCommand command, std::u16string_view text, Utf16Range selection) {
    using Case = MarkdownCommand::Case;
    const auto block = blockRange(text, selection);
    const auto parsed = lines(text, block);
    const auto targets = targetLines(parsed);
    bool applied = false;
    switch (command.kind) {
        case Case::setHeading:
            // Level 0 takes the removing branch whatever the lines hold; choosing the level that
            // the lines already have removes the heading as well.
            applied = command.level == 0 ||
                      allTargets(parsed, targets, [&](const ParsedLine& l) { return l.heading == command.level; });
            break;
        case Case::toggleTask:
            applied = allTargets(parsed, targets, [](const ParsedLine& l) {
                // Any mark other than "[ ] " and "[/] " counts as done, so custom marks are reset
                // to open together with "[x] ".
                return l.task && *l.task != u"[ ] " && *l.task != u"[/] ";
            });
            break;
        case Case::toggleTaskList:
            applied = allTargets(parsed, targets, [](const ParsedLine& l) { return l.task.has_value(); });
            break;
        case Case::toggleBullet:
            applied = allTargets(parsed, targets, [](const ParsedLine& l) { return l.isBullet(); });
            break;
        case Case::toggleNumberedList:
            applied = allTargets(parsed, targets, [](const ParsedLine& l) { return l.isNumbered(); });
            break;
        case Case::toggleBlockquote:
            applied = allTargets(parsed, targets, [](const ParsedLine& l) { return l.quotes > 0; });
            break;
        default:
            return std::nullopt;
    }
    auto after = parsed.parsed;
    for (const auto index : targets) {
        auto& line = after[index];
        switch (command.kind) {
            case Case::setHeading:
                if (applied) {
                    line.heading.reset();
                } else {
                    // A line is either a heading or a list item. prefix() would write both markers
                    // if both were set, and parseLine would then read the list marker as body
                    // text, so setting one clears the other here and in the cases below.
                    line.heading = command.level;
                    line.list.reset();
                    line.task.reset();
                }
                break;
            case Case::toggleTask:
                if (applied) {
                    line.task = u"[ ] ";
                } else {
                    // A line without a checkbox first gets an open one, and only a line that has
                    // one is ticked. From "- a" and "- [ ] b" come "- [ ] a" and "- [x] b".
                    line.task = line.task ? u"[x] " : u"[ ] ";
                    if (!line.list) {
                        line.list = ListKind{};
                        line.heading.reset();
                    }
                }
                break;
            case Case::toggleTaskList:
                if (applied) {
                    line.task.reset();
                } else {
                    line.task = u"[ ] ";
                    line.heading.reset();
                    if (!line.list) line.list = ListKind{};
                }
                break;
            case Case::toggleBullet:
                if (applied) {
                    line.list.reset();
                    line.task.reset();
                } else {
                    // Replaces a number by a bullet but leaves the checkbox in place; only
                    // removing the list drops it, since a checkbox needs a list marker before it.
                    line.list = ListKind{};
                    line.heading.reset();
                }
                break;
            case Case::toggleNumberedList:
                if (applied) {
                    line.list.reset();
                    line.task.reset();
                } else {
                    // Dropping the existing number lets rewrite count from 1 across the block, so
                    // "5. a" and "b" become "1. a" and "2. b".
                    line.list = ListKind{true, std::nullopt};
                    line.heading.reset();
                }
                break;
            case Case::toggleBlockquote:
                // Removal clears every nesting level at once, while adding leaves lines that are
                // already quoted at their depth.
                line.quotes = applied ? 0 : std::max<int64_t>(1, line.quotes);
                break;
            default:
                break;
        }
    }
    return rewrite(text, selection, block, parsed, after);
}

// Takes off one level: a trailing tab, or up to four spaces, so six spaces become two. None means
// there was no level to remove, which callers use to tell whether anything changed.
std::optional<std::u16string> outdenting(std::u16string_view indent) {
    if (indent.ends_with(u"\t")) return std::u16string(indent.substr(0, indent.size() - 1));
    std::u16string result(indent);
    int removed = 0;
    while (removed < 4 && !result.empty() && result.front() == u' ') {
        result.pop_back();
        ++removed;
    }
    if (removed == 0) return std::nullopt;
    return result;
}

Edit indentEdit(bool indent, std::u16string_view text, Utf16Range selection) {
    const auto block = blockRange(text, selection);
    const auto parsed = lines(text, block);
    // A single line outside a list is left to the view's default action. With several lines, the
    // non-blank ones are indented whether they are list items or not.
    if (indent && parsed.parsed.size() == 1 && !parsed.parsed.front().list) return std::nullopt;
    auto after = parsed.parsed;
    bool changed = false;
    for (const auto index : targetLines(parsed)) {
        auto& line = after[index];
        if (indent) {
            line.indent += u'\t';
            changed = true;
        } else if (auto shorter = outdenting(line.indent)) {
            line.indent = std::move(*shorter);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return rewrite(text, selection, block, parsed, after);
}

// Swaps the block with the line above or below by replacing both ranges in one edit. At the first
// or last line there is no neighbour and so no edit.
Edit moveLineEdit(bool up, std::u16string_view text, Utf16Range selection) {
    if (text.empty()) return std::nullopt;
    const auto length = length16(text);
    const auto block = blockRange(text, selection);
    Utf16Range neighbour;
    if (up) {
        if (block.location == 0) return std::nullopt;
        neighbour = lineAt(text, block.location - 1);
    } else {
        if (block.end() >= length) return std::nullopt;
        neighbour = lineAt(text, block.end());
    }
    const auto all = block.unionWith(neighbour);
    // Both parts lose their final break and are joined by a new one, because the last line of a
    // note may have none: moving "b" up in "a\nb" must give "b\na", not "ba\n".
    const auto blockText = withoutLineBreak(platform::substring(text, block));
    const auto neighbourText = withoutLineBreak(platform::substring(text, neighbour));
    std::u16string replacement(up ? blockText : neighbourText);
    replacement += u'\n';
    replacement += up ? neighbourText : blockText;
    const bool endsWithBreak = endsWithLineBreak(platform::substring(text, all));
    if (endsWithBreak) replacement += u'\n';
    const int64_t newStart = up ? all.location : all.location + length16(neighbourText) + 1;
    const int64_t shift = newStart - block.location;
    // The block's own line break may have been CR LF, or have gone with a move to the end: the
    // selection keeps to the block as it now stands.
    const bool breakAfter = up || endsWithBreak;
    // The selection may include the block's break only if one follows it in the new text. Moving
    // "a" down in "a\nb" with {0, 2} selected gives newStart 2 and blockEnd 3, so the selection
    // becomes {2, 1}.
    const int64_t blockEnd = newStart + length16(blockText) + (breakAfter ? 1 : 0);
    const int64_t start = std::min(selection.location + shift, blockEnd);
    return MarkdownEdit{all, std::move(replacement), {start, std::min(selection.length, blockEnd - start)}};
}

namespace {

// The prefix a continued item or quote line starts with: no heading, the bullet written "-",
// an open checkbox.
ParsedLine continued(const ParsedLine& line) {
    ParsedLine next = line;
    // Matters for quoted headings: Return in "> # Title" goes on with "> ".
    next.heading.reset();
    if (next.task) next.task = u"[ ] ";
    return next;
}

// Adds the next number and renumbers the items directly below in the same edit, so one undo
// restores them all. Return at the end of "1. a" above "2. b" gives "1. a", "2. " and "3. b".
Edit numberedContinuation(std::u16string_view text, Utf16Range selection, const ParsedLine& line,
                          Utf16Range lineRange) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    const int64_t current = line.list->existing.value_or(0);
    if (current == largest) return std::nullopt;
    const int64_t number = current + 1;
    auto fresh = continued(line);
    fresh.list->existing = number;
    const auto freshPrefix = fresh.prefix(number);

    std::vector<ParsedLine> following;
    int64_t end = lineRange.end();
    const auto length = length16(text);
    while (end < length) {
        const auto next = lineAt(text, end);
        auto parsed = parseLine(platform::substring(text, next));
        // The run ends at the first line that is not numbered or differs in indent or quote depth,
        // so a nested item or a blank line also shields the items after it from renumbering.
        if (!parsed.isNumbered() || parsed.indent != line.indent || parsed.quotes != line.quotes) break;
        following.push_back(std::move(parsed));
        if (next.end() <= end) break;
        end = next.end();
    }
    // Makes sure beforehand that counting up through the following items cannot overflow.
    if (static_cast<int64_t>(following.size()) > largest - number) return std::nullopt;

    std::u16string replacement = u"\n" + freshPrefix;
    replacement += sub(text, selection.location, lineRange.end());
    int64_t renumber = number;
    for (auto& parsed : following) {
        // Earlier numbers are ignored and the items count on from the new one; their checkboxes
        // and bodies stay.
        parsed.list->existing = ++renumber;
        replacement += parsed.prefix(renumber) + parsed.body;
    }
    return MarkdownEdit{platform::rangeFromBounds(selection.location, end),
                        std::move(replacement),
                        {selection.location + 1 + length16(freshPrefix), 0}};
}

// The line with its list or quote ended: one indent level less when there is one, else the
// quote markers of a plain quote line, else the list marker.
ParsedLine ended(const ParsedLine& line) {
    // Repeated use unwinds a nested item step by step: "\t> - " becomes "> - ", then "> ", then an
    // empty line.
    ParsedLine next = line;
    if (auto shorter = outdenting(line.indent); shorter && shorter->size() < line.indent.size()) {
        next.indent = std::move(*shorter);
    } else if (!line.list) {
        next.quotes = 0;
    } else {
        next.list.reset();
        next.task.reset();
    }
    return next;
}

// The body carries the line's break, so replacing the full line range keeps it. The caret lands
// right behind the remaining prefix, where the next Return or backspace can take off another part.
MarkdownEdit replaceLine(Utf16Range lineRange, const ParsedLine& line) {
    const auto prefix = line.prefix(1);
    return {lineRange, prefix + line.body, {lineRange.location + length16(prefix), 0}};
}

}  // namespace

Edit newlineEdit(std::u16string_view text, Utf16Range selection) {
    const auto range = lineAt(text, selection.location);
    const auto line = parseLine(platform::substring(text, range));
    if (!line.list && line.quotes == 0) return std::nullopt;
    // With the caret inside the markers, continuing the prefix would split them, so the view
    // inserts a plain newline.
    if (selection.location < range.location + line.prefixLength) return std::nullopt;
    if (!isBlankText(line.body)) {
        if (line.isNumbered()) return numberedContinuation(text, selection, line, range);
        const auto prefix = continued(line).prefix(1);
        return MarkdownEdit{selection, u"\n" + prefix, {selection.location + 1 + length16(prefix), 0}};
    }
    // Return on an item without content adds no line; it takes one part off the current prefix
    // instead.
    return replaceLine(range, ended(line));
}

// Acts only with the caret directly behind the prefix, and unlike Return also when there is
// content: "- abc" with the caret at 2 becomes "abc". Lines with a checkbox are left to the
// default delete.
Edit backspaceEdit(std::u16string_view text, Utf16Range selection) {
    if (selection.length != 0) return std::nullopt;
    const auto range = lineAt(text, selection.location);
    const auto line = parseLine(platform::substring(text, range));
    if ((!line.list && line.quotes == 0) || line.task) return std::nullopt;
    if (selection.location != range.location + line.prefixLength) return std::nullopt;
    return replaceLine(range, ended(line));
}

// Carries the line's leading blanks over to the new line. With no blanks, or with the caret still
// among them, the default newline is used, so the indent is not doubled.
Edit codeNewlineEdit(std::u16string_view text, Utf16Range selection) {
    const auto range = lineAt(text, selection.location);
    const auto lineText = platform::substring(text, range);
    std::size_t blanks = 0;
    while (blanks < lineText.size() && isBlank(lineText[blanks])) ++blanks;
    if (blanks == 0 || selection.location < range.location + static_cast<int64_t>(blanks)) return std::nullopt;
    std::u16string replacement = u"\n";
    replacement += lineText.substr(0, blanks);
    return MarkdownEdit{selection, replacement, {selection.location + length16(replacement), 0}};
}

}  // namespace tovu::command_engine
