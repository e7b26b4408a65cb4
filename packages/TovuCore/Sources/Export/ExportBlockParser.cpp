/*
 * Splits a note's lines into the tree of blocks that the export writers read. blocksAt tries the
 * block forms in a fixed order, and a line that fits none starts a paragraph. The table, quote and
 * list readers take the index by reference and leave it just past what they used. Quotes and list
 * items collect their lines without the markers and go through blocksAt again one level deeper,
 * until maximumDepth stops the nesting. The same line tests both choose a block and end the
 * paragraph before it, so a change to one of them moves both.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"

#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuCore/Notes/NoteLinkPreview.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::CharacterClass;

std::string_view trimmed(std::string_view text) { return platform::trimming(text, CharacterClass::whitespace); }

std::string_view afterIndentation(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

struct Heading {
    int level = 0;
    std::string_view text;  // a view of the heading's line
};

// "## Plan ##" gives level 2 and "Plan", since a space stands before the closing run. "# C#" keeps
// "C#", since a letter does, and "#tag" is no heading, because the opening run must end the line
// or be followed by a space or tab.
std::optional<Heading> headingOf(std::string_view line) {
    if (ExportMarkdownParser::leadingSpaces(line) > 3) return std::nullopt;
    const std::string_view rest = afterIndentation(line);
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == '#') ++run;
    if (run < 1 || run > 6) return std::nullopt;
    if (run < rest.size() && !isSpaceOrTab(rest[run])) return std::nullopt;
    std::string_view text = trimmed(rest.substr(run));
    // A closing run of "#" goes with the white space before it when that leaves nothing or a space.
    std::size_t closing = text.size();
    while (closing > 0 && text[closing - 1] == '#') --closing;
    if (closing < text.size()) {
        const std::string_view before = text.substr(0, closing);
        if (before.empty() || isSpaceOrTab(before.back())) text = trimmed(before);
    }
    return Heading{static_cast<int>(run), text};
}

}  // namespace

ExportMarkdownParser::ExportMarkdownParser(ResolveAttachment resolveAttachment, RemoteImage remoteImage,
                                           const std::set<std::string>& reservedNames)
    : resolveAttachment_(std::move(resolveAttachment)), remoteImage_(std::move(remoteImage)) {
    // Kept as keys, the form in which attach looks names up; a name stored as written could be
    // missed there.
    for (const auto& name : reservedNames) reservedNames_.insert(ExportArchiveName::key(name));
}

std::vector<ExportBlock> ExportMarkdownParser::blocks(std::span<const std::string> lines, bool tight) {
    return blocksAt(lines, tight, 0);
}

ExportInlines ExportMarkdownParser::inlines(std::string_view text) { return inlinesAt(text, 0); }

bool ExportMarkdownParser::isHeading(std::string_view line) { return headingOf(line).has_value(); }

// Three or more of one mark, with spaces or tabs anywhere between: "- - -" is a rule, "--" is too
// short and "-*-" mixes marks.
bool ExportMarkdownParser::isRule(std::string_view line) {
    if (leadingSpaces(line) > 3) return false;
    char mark = 0;
    int count = 0;
    for (const char c : line) {
        if (isSpaceOrTab(c)) continue;
        if (c != '-' && c != '*' && c != '_') return false;
        if (mark != 0 && c != mark) return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

std::optional<std::string_view> ExportMarkdownParser::quotedContent(std::string_view line) {
    if (leadingSpaces(line) > 3) return std::nullopt;
    const std::string_view rest = afterIndentation(line);
    if (rest.empty() || rest[0] != '>') return std::nullopt;
    std::string_view content = rest.substr(1);
    // Only one space belongs to the marker. The rest is indentation that the nested parse needs:
    // ">   - a" leaves "  - a". A bare ">" gives an empty view, not none, so it counts as a blank
    // line inside the quote.
    if (!content.empty() && content[0] == ' ') content.remove_prefix(1);
    return content;
}

std::optional<ExportMarkdownParser::ListMarker> ExportMarkdownParser::listMarker(std::string_view line) {
    ListMarker marker;
    marker.indent = leadingSpaces(line);
    const std::string_view rest = afterIndentation(line);
    if (rest.empty()) return std::nullopt;
    std::size_t markerLength = 0;
    if (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') {
        // "* * *" and "- - -" also look like a bullet with text, and the rule wins.
        if (isRule(line)) return std::nullopt;
        marker.bullet = rest[0];
        markerLength = 1;
    } else {
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // At most nine digits keep the number at 999999999 or less, so the sum below cannot
        // overflow 32 bits.
        if (digits < 1 || digits > 9 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')')) {
            return std::nullopt;
        }
        marker.ordered = true;
        // For an ordered marker this holds the delimiter, so that "1." and "1)" count as different
        // lists.
        marker.bullet = rest[digits];
        for (std::size_t index = 0; index < digits; ++index) marker.number = marker.number * 10 + (rest[index] - '0');
        markerLength = digits + 1;
    }
    // The marker must end the line or be followed by white space, which leaves "-x" and "1.5" as
    // text; a lone "-" is an empty item.
    if (markerLength < rest.size() && !isSpaceOrTab(rest[markerLength])) return std::nullopt;
    int spaces = 0;
    for (std::size_t at = markerLength; at < rest.size() && rest[at] == ' '; ++at) ++spaces;
    // A marker with nothing after it counts as having one space, and more than four count as four.
    // "10. text" has its content at column 0 + 3 + 1 = 4.
    spaces = std::clamp(spaces, 1, 4);
    marker.contentIndent = marker.indent + static_cast<int>(markerLength) + spaces;
    marker.text = trimmed(rest.substr(markerLength));
    return marker;
}

// Each cell is the run of the line between two separating bars, so a view of it.
std::vector<std::string_view> ExportMarkdownParser::tableCells(std::string_view line) {
    std::string_view text = trimmed(line);
    // The outer bars are optional: "a | b" and "| a | b |" give the same two cells. A last bar
    // after a backslash is text and stays.
    if (!text.empty() && text.front() == '|') text.remove_prefix(1);
    if (!text.empty() && text.back() == '|' && !(text.size() >= 2 && text[text.size() - 2] == '\\')) {
        text.remove_suffix(1);
    }
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    bool inCode = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '`') inCode = !inCode;
        // A bar inside backticks or after a backslash does not separate. The backslash itself
        // stays in the cell, which is only a view of the line.
        if (c == '|' && !inCode && !(at > 0 && text[at - 1] == '\\')) {
            cells.push_back(trimmed(text.substr(start, at - start)));
            start = at + 1;
        }
    }
    // The last cell has no bar after it. This push also means that even an empty line gives one
    // cell, so a table never has zero columns.
    cells.push_back(trimmed(text.substr(start)));
    return cells;
}

std::optional<std::vector<std::optional<ExportTable::Alignment>>> ExportMarkdownParser::delimiterAlignments(
    std::string_view line) {
    if (line.find('-') == std::string_view::npos) return std::nullopt;
    std::vector<std::optional<ExportTable::Alignment>> alignments;
    // ":--|:-:|--:|---" gives left, center, right and none. A cell must keep at least one hyphen
    // once its colons are gone, so ":" or "::" turns the whole line down.
    for (const auto& cell : tableCells(line)) {
        std::string_view core = cell;
        const bool left = !core.empty() && core.front() == ':';
        if (left) core.remove_prefix(1);
        const bool right = !core.empty() && core.back() == ':';
        if (right) core.remove_suffix(1);
        if (core.empty() || core.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
        if (left && right) {
            alignments.emplace_back(ExportTable::Alignment::center);
        } else if (left) {
            alignments.emplace_back(ExportTable::Alignment::left);
        } else if (right) {
            alignments.emplace_back(ExportTable::Alignment::right);
        } else {
            alignments.emplace_back(std::nullopt);
        }
    }
    return alignments;
}

bool ExportMarkdownParser::isTableStart(std::span<const std::string> lines, std::size_t index) {
    if (index + 1 >= lines.size() || lines[index].find('|') == std::string::npos) return false;
    const auto alignments = delimiterAlignments(lines[index + 1]);
    // The equal counts are what let table() use the alignments unchecked and give the header and
    // the alignments the same length.
    return alignments && alignments->size() == tableCells(lines[index]).size();
}

std::vector<ExportBlock> ExportMarkdownParser::blocksAt(std::span<const std::string> lines, bool tight, int depth) {
    std::vector<ExportBlock> result;
    // At the depth limit, quote and list lines are read as paragraph text, which bounds the
    // recursion however deeply a note nests.
    const bool nests = depth < maximumDepth;
    std::size_t index = 0;
    while (index < lines.size()) {
        const std::string& line = lines[index];
        if (isBlank(line)) {
            ++index;
            continue;
        }
        // Fences come first so that nothing inside one is read as markup. Tables come before
        // quotes and lists, so "- a | b" above "--|--" is a table and not a list item.
        if (const auto fence = fenceOpening(line)) {
            std::vector<std::string> body;
            ++index;
            // The closing line is consumed but not kept. A fence that is never closed runs to the
            // end of these lines.
            while (index < lines.size()) {
                const std::string& next = lines[index++];
                if (closesFence(*fence, next)) break;
                body.push_back(next);
            }
            const std::string language = platform::lowercased(fence->language);
            if (language == "richlink" || language == "cardlink") {
                // Without a usable url there is no card, and the fence falls through to a plain
                // code block, so its text still reaches the export.
                if (auto card = richLink(body)) {
                    result.push_back(std::move(*card));
                    continue;
                }
            }
            ExportBlock code;
            code.kind = ExportBlock::Kind::code;
            code.language = fence->language;
            for (std::size_t at = 0; at < body.size(); ++at) {
                // Line breaks go between lines only, so the text has none at its end.
                if (at > 0) code.text += '\n';
                code.text += body[at];
            }
            result.push_back(std::move(code));
            continue;
        }
        if (const auto heading = headingOf(line)) {
            ExportBlock block;
            block.kind = ExportBlock::Kind::heading;
            block.level = heading->level;
            block.inlines = inlinesAt(heading->text, depth);
            result.push_back(std::move(block));
            ++index;
            continue;
        }
        if (isRule(line)) {
            ExportBlock block;
            block.kind = ExportBlock::Kind::rule;
            result.push_back(std::move(block));
            ++index;
            continue;
        }
        if (isTableStart(lines, index)) {
            result.push_back(table(lines, index));
            continue;
        }
        if (nests && quotedContent(line)) {
            result.push_back(quote(lines, index, depth));
            continue;
        }
        if (nests && listMarker(line)) {
            result.push_back(list(lines, index, depth));
            continue;
        }
        ExportBlock paragraph;
        paragraph.kind = ExportBlock::Kind::paragraph;
        paragraph.tight = tight;
        // The first line is taken without a test. That gives the paragraph its one line at least
        // and moves the index on, so the outer loop always ends.
        paragraph.lines.push_back(inlinesAt(trimmed(line), depth));
        ++index;
        while (index < lines.size()) {
            const std::string& next = lines[index];
            // Mirrors the choices above, with the same nests guard: a form missing here would be
            // swallowed by the text before it, and one not handled above would split the paragraph
            // for nothing.
            if (isBlank(next) || fenceOpening(next) || isHeading(next) || isRule(next) || isTableStart(lines, index) ||
                (nests && (quotedContent(next) || listMarker(next)))) {
                break;
            }
            paragraph.lines.push_back(inlinesAt(trimmed(next), depth));
            ++index;
        }
        result.push_back(std::move(paragraph));
    }
    return result;
}

std::optional<ExportBlock> ExportMarkdownParser::richLink(const std::vector<std::string>& body) {
    const std::vector<std::string_view> views(body.begin(), body.end());
    const auto fields = NoteLinkPreview::fenceFields(views);
    // A value of white space alone counts as absent, so the fallbacks below apply to it too.
    const auto field = [&](const char* name) -> std::optional<std::string> {
        const auto found = fields.find(name);
        if (found == fields.end()) return std::nullopt;
        const std::string_view value = platform::trimming(found->second, CharacterClass::whitespaceAndNewlines);
        if (value.empty()) return std::nullopt;
        return std::string(value);
    };
    const auto url = fields.find("url");
    if (url == fields.end() || !field("url")) return std::nullopt;
    ExportRichLink card;
    card.url = url->second;
    // The host is the one written in the fence, else the one in the address with its percent
    // escapes decoded, or as it stands if they cannot be, else the whole address. The title in
    // turn falls back to the host.
    if (const auto host = field("host")) {
        card.host = *host;
    } else if (const auto parsed = platform::URL::parse(card.url); parsed && parsed->percentEncodedHost()) {
        const std::string written = *parsed->percentEncodedHost();
        card.host = platform::removingPercentEncoding(written).value_or(written);
    } else {
        card.host = card.url;
    }
    card.title = field("title").value_or(card.host);
    card.description = field("description");
    // webImage turns down an address that is not HTTP, and the card then has no picture.
    if (const auto image = field("image")) card.image = webImage(*image, "");
    ExportBlock block;
    block.kind = ExportBlock::Kind::richLink;
    block.richLink = std::move(card);
    return block;
}

ExportBlock ExportMarkdownParser::table(std::span<const std::string> lines, std::size_t& index) {
    ExportTable table;
    const auto header = tableCells(lines[index]);
    // The caller has found isTableStart true at this index, so the next line exists and parses as
    // a delimiter.
    table.alignments = *delimiterAlignments(lines[index + 1]);
    table.header.reserve(header.size());
    for (const auto& cell : header) table.header.push_back(inlinesAt(cell, 0));
    index += 2;
    // Rows go on up to a blank line or one without a bar; other block forms are not looked for, so
    // a heading line with a bar in it becomes a row.
    while (index < lines.size() && !isBlank(lines[index]) && lines[index].find('|') != std::string::npos) {
        auto cells = tableCells(lines[index]);
        // Short rows are filled with empty cells and long ones cut, because every row must have as
        // many entries as the header.
        cells.resize(header.size());
        std::vector<ExportInlines> row;
        row.reserve(cells.size());
        for (const auto& cell : cells) row.push_back(inlinesAt(cell, 0));
        table.rows.push_back(std::move(row));
        ++index;
    }
    ExportBlock block;
    block.kind = ExportBlock::Kind::table;
    block.table = std::move(table);
    return block;
}

ExportBlock ExportMarkdownParser::quote(std::span<const std::string> lines, std::size_t& index, int depth) {
    std::vector<std::string> content;
    while (index < lines.size()) {
        const auto quoted = quotedContent(lines[index]);
        // Each line needs its own ">": plain text right below a quote ends it and is not drawn in.
        if (!quoted) break;
        content.emplace_back(*quoted);
        ++index;
    }
    ExportBlock block;
    // A first line "[!kind] title" makes a callout.
    const std::string_view first = trimmed(content.front());
    if (first.substr(0, 2) == "[!") {
        const std::size_t close = first.find(']');
        // With no "]" the kind is empty and fails the test below, so close + 1 is only worked out
        // from a real position.
        const std::string_view kind = close == std::string_view::npos ? std::string_view() : first.substr(2, close - 2);
        const bool wellFormed = !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        if (wellFormed) {
            // "[!Warning]- Disk full" gives the kind "warning" and the title "Disk full"; the sign
            // right after the bracket is dropped. With no title, the capitalized kind stands in,
            // so the title is never empty text.
            std::string_view title = first.substr(close + 1);
            if (!title.empty() && (title[0] == '+' || title[0] == '-')) title.remove_prefix(1);
            title = trimmed(title);
            block.kind = ExportBlock::Kind::callout;
            block.language = platform::lowercased(kind);
            block.inlines =
                inlinesAt(title.empty() ? platform::capitalized(block.language) : std::string(title), depth + 1);
            block.blocks = blocksAt(std::span<const std::string>(content).subspan(1), false, depth + 1);
            return block;
        }
    }
    block.kind = ExportBlock::Kind::quote;
    block.blocks = blocksAt(content, false, depth + 1);
    return block;
}

ExportBlock ExportMarkdownParser::list(std::span<const std::string> lines, std::size_t& index, int depth) {
    const ListMarker first = *listMarker(lines[index]);
    // Items of one list share the kind and the bullet or delimiter, and start left of the first
    // item's content column. Going from "-" to "*" therefore begins a new list.
    const auto startsItem = [&](const std::optional<ListMarker>& marker) {
        return marker && marker->indent < first.contentIndent && marker->ordered == first.ordered &&
               marker->bullet == first.bullet;
    };
    ExportList list;
    list.ordered = first.ordered;
    list.start = first.number;
    bool loose = false;
    std::vector<std::vector<std::string>> items;
    while (index < lines.size()) {
        const auto marker = listMarker(lines[index]);
        if (!startsItem(marker)) break;
        ++index;
        std::vector<std::string> item{std::string(marker->text)};
        // Two columns past the marker are enough to belong to the item, even where its content
        // starts further right: under "10. text", with content at column 4, a line indented by 2
        // still goes in.
        const int limit = std::min(marker->indent + 2, marker->contentIndent);
        bool afterBlank = false;
        while (index < lines.size()) {
            const std::string& line = lines[index];
            if (isBlank(line)) {
                // Kept as an empty line so that the nested parse still sees the gap between two
                // paragraphs; those left at the end are removed below.
                item.emplace_back();
                afterBlank = true;
                ++index;
                continue;
            }
            const int indent = leadingSpaces(line);
            if (indent > marker->indent && indent >= limit) {
                // Up to the content column of white space goes; a tab that would pass it goes whole.
                std::size_t cut = 0;
                int columns = 0;
                // With content at column 2, a line indented by six spaces keeps four of them,
                // which preserves nesting inside the item, and a leading tab goes whole as it
                // counts four columns.
                while (cut < line.size() && columns < marker->contentIndent && isSpaceOrTab(line[cut])) {
                    columns += line[cut] == '\t' ? 4 : 1;
                    ++cut;
                }
                // A blank line before more of the item's own text loosens the whole list, while
                // one before a nested list does not.
                if (afterBlank && !listMarker(line)) loose = true;
                item.push_back(line.substr(cut));
                afterBlank = false;
                ++index;
                continue;
            }
            if (afterBlank) {
                // A blank line between two items also makes the list loose. Otherwise the outer
                // loop meets this line next and ends the list there.
                if (startsItem(listMarker(line))) loose = true;
                break;
            }
            // With no blank line between, unindented text continues the item, unless it starts a
            // block of its own. A marker found here goes back to the outer loop, which takes it as
            // the next item or ends the list.
            if (listMarker(line) || fenceOpening(line) || isHeading(line) || isRule(line) || quotedContent(line)) break;
            item.emplace_back(trimmed(line));
            ++index;
        }
        while (!item.empty() && item.back().empty()) item.pop_back();
        items.push_back(std::move(item));
    }
    // A second pass, because only after the last item is it known whether the list is loose, and
    // that sets the tight flag for the items before it as well.
    for (auto& item : items) {
        ExportListItem exported;
        // A marker with nothing after or below it becomes an item without blocks.
        if (!item.empty()) {
            // A first line "[x] text" is a task.
            const std::string& line = item.front();
            // The bracket must end the line or be followed by a space, so a link such as
            // "[x](page)" is not taken for a task.
            if (line.size() > 2 && line[0] == '[' && line[2] == ']' && (line.size() == 3 || line[3] == ' ')) {
                std::optional<ExportListItem::Task> task;
                switch (line[1]) {
                    case ' ':
                        task = ExportListItem::Task::open;
                        break;
                    case 'x':
                    case 'X':
                        task = ExportListItem::Task::done;
                        break;
                    case '/':
                        task = ExportListItem::Task::inProgress;
                        break;
                    case '-':
                        task = ExportListItem::Task::cancelled;
                        break;
                    default:
                        break;
                }
                // An unknown mark, as in "[?] text", sets no task and leaves the line as written.
                if (task) {
                    exported.task = task;
                    // line refers to item.front() itself, so the new string is built in full
                    // before it replaces the text it was cut from.
                    item.front() = std::string(trimmed(std::string_view(line).substr(3)));
                }
            }
            exported.blocks = blocksAt(item, !loose, depth + 1);
        }
        list.items.push_back(std::move(exported));
    }
    ExportBlock block;
    block.kind = ExportBlock::Kind::list;
    block.list = std::move(list);
    return block;
}

}  // namespace tovu
