/*
 * Writes export trees as short strings for tests to compare, and checks the structural rules of
 * those trees. The two text overloads join their elements with single spaces and hand each one to
 * node or block, which call text again for whatever is nested, so the recursion follows the tree.
 * expectInvariants walks the tree on its own and reports through gtest instead of a return value,
 * so callers run it beside text.
 */
#include "ExportTreeText.h"

namespace tovu::testing {
namespace {

using Kind = ExportInline::Kind;

// Escapes the newline alone, which keeps a result on one line. Quotes and backslashes pass
// unchanged, so a value a"b is written with three quote marks, and expected strings must be
// spelled that way.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Embedded data shows its type but not its bytes, so a test cannot see a change in the content
// here. A missing description or width is left out without a placeholder: a picture with only a
// width reads img<data:image/png 300>.
std::string image(const ExportImage& picture) {
    std::string out = picture.sourceKind == ExportImage::SourceKind::data ? "img<data:" + picture.mimeType
                                                                          : "img<remote:" + picture.url;
    if (!picture.alt.empty()) out += " " + quoted(picture.alt);
    if (picture.width) out += " " + std::to_string(*picture.width);
    return out + ">";
}

std::string node(const ExportInline& inline_) {
    // An element without children still gets its brackets, as in "u[]".
    const auto wrapped = [&](const std::string& name) { return name + "[" + text(inline_.children) + "]"; };
    switch (inline_.kind) {
        case Kind::text:
            return quoted(inline_.text);
        case Kind::code:
            return "code " + quoted(inline_.text);
        case Kind::strong:
            return wrapped("strong");
        case Kind::emphasis:
            return wrapped("em");
        case Kind::strikethrough:
            return wrapped("del");
        case Kind::highlight:
            return wrapped(inline_.color ? "mark:" + std::string(rawValue(*inline_.color)) : std::string("mark"));
        case Kind::underline:
            return wrapped("u");
        case Kind::superscript:
            return wrapped("sup");
        case Kind::subscript:
            return wrapped("sub");
        case Kind::link:
            return wrapped("link<" + inline_.text + ">");
        case Kind::wikilink:
            return "wiki " + quoted(inline_.text);
        case Kind::image:
            // Read without a test: a node of this kind must hold a picture.
            return image(*inline_.image);
        case Kind::embed:
            // "@" and the entry name appear only when the file has an archive entry, which sets it
            // apart from a missing file.
            return "embed " + quoted(inline_.text) + (inline_.archiveName ? "@" + *inline_.archiveName : "");
    }
    return "?";
}

std::string block(const ExportBlock& b) {
    switch (b.kind) {
        case ExportBlock::Kind::heading:
            return "h" + std::to_string(b.level) + "[" + text(b.inlines) + "]";
        case ExportBlock::Kind::paragraph: {
            // The bar separates the lines of a paragraph, while a space separates inlines within
            // one line: p["one"|"two"] has two lines.
            std::string out = b.tight ? "p~[" : "p[";
            for (std::size_t index = 0; index < b.lines.size(); ++index) {
                if (index > 0) out += "|";
                out += text(b.lines[index]);
            }
            return out + "]";
        }
        case ExportBlock::Kind::code:
            // The colon stays when there is no language, so such a block starts with "code: ".
            return "code:" + b.language + " " + quoted(b.text);
        case ExportBlock::Kind::table: {
            std::string out = "table<";
            for (std::size_t index = 0; index < b.table->alignments.size(); ++index) {
                if (index > 0) out += ",";
                // A column without an alignment is written as "-", so the number of entries still
                // equals the number of columns.
                out += b.table->alignments[index] ? std::string(rawValue(*b.table->alignments[index])) : "-";
            }
            out += ">[";
            // An empty cell writes nothing but keeps its comma: "1", "2" and two empty cells give
            // "1","2",, in the result.
            const auto row = [&](const std::vector<ExportInlines>& cells) {
                std::string cellsText;
                for (std::size_t index = 0; index < cells.size(); ++index) {
                    if (index > 0) cellsText += ",";
                    cellsText += text(cells[index]);
                }
                return cellsText;
            };
            out += row(b.table->header);
            // The bar goes before each row, so a table with a header alone has none.
            for (const auto& r : b.table->rows) out += "|" + row(r);
            return out + "]";
        }
        case ExportBlock::Kind::quote:
            return "quote{" + text(b.blocks) + "}";
        case ExportBlock::Kind::callout:
            // A callout keeps its kind in `language`, its title in `inlines` and its body in
            // `blocks`.
            return "callout:" + b.language + "[" + text(b.inlines) + "]{" + text(b.blocks) + "}";
        case ExportBlock::Kind::list: {
            std::string out = b.list->ordered ? "ol" + std::to_string(b.list->start) + "{" : std::string("ul{");
            for (std::size_t index = 0; index < b.list->items.size(); ++index) {
                const auto& item = b.list->items[index];
                if (index > 0) out += " ";
                out += "li";
                if (item.task) {
                    // Indexed by the enumerator's number, so the names must keep the enum's order,
                    // and a new task state needs a name here.
                    static const char* names[] = {"open", "done", "inProgress", "cancelled"};
                    out += std::string(":") + names[static_cast<int>(*item.task)];
                }
                out += "{" + text(item.blocks) + "}";
            }
            return out + "}";
        }
        case ExportBlock::Kind::richLink: {
            const auto& card = *b.richLink;
            // An unset description and an absent picture are written as "-", which keeps the card
            // at five fields.
            return "card<" + card.url + "|" + card.title + "|" + card.description.value_or("-") + "|" + card.host +
                   "|" + (card.image ? image(*card.image) : "-") + ">";
        }
        case ExportBlock::Kind::rule:
            return "hr";
    }
    return "?";
}

// Text nodes must hold something and must not stand side by side. Without the second rule the same
// words could be written as "ab" or as "a" "b", and comparisons would hang on how the parser cut
// them. Children are checked in the same way at each depth.
void expectInlineInvariants(const ExportInlines& inlines) {
    for (std::size_t index = 0; index < inlines.size(); ++index) {
        const auto& n = inlines[index];
        if (n.kind == Kind::text) {
            EXPECT_FALSE(n.text.empty()) << "an empty text node";
            if (index > 0) {
                EXPECT_NE(inlines[index - 1].kind, Kind::text) << "two text nodes side by side";
            }
        }
        expectInlineInvariants(n.children);
    }
}

}  // namespace

// An empty list gives an empty string, which is how "h1[]" and "li{}" arise.
std::string text(const ExportInlines& inlines) {
    std::string out;
    for (std::size_t index = 0; index < inlines.size(); ++index) {
        if (index > 0) out += " ";
        out += node(inlines[index]);
    }
    return out;
}

std::string text(const std::vector<ExportBlock>& blocks) {
    std::string out;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (index > 0) out += " ";
        out += block(blocks[index]);
    }
    return out;
}

void expectInvariants(const std::vector<ExportBlock>& blocks) {
    for (const auto& b : blocks) {
        switch (b.kind) {
            case ExportBlock::Kind::heading:
                EXPECT_GE(b.level, 1);
                EXPECT_LE(b.level, 6);
                expectInlineInvariants(b.inlines);
                break;
            case ExportBlock::Kind::paragraph:
                EXPECT_FALSE(b.lines.empty()) << "a paragraph without lines";
                for (const auto& line : b.lines) expectInlineInvariants(line);
                break;
            case ExportBlock::Kind::table:
                // ASSERT_TRUE returns from this call before the null table is read, so the blocks
                // after it in the same list are not checked. It also requires the function to
                // return void.
                ASSERT_TRUE(b.table);
                EXPECT_FALSE(b.table->alignments.empty());
                // Header and rows must match the alignments in length, so short rows have to be
                // filled up and long ones cut before they get here.
                EXPECT_EQ(b.table->header.size(), b.table->alignments.size());
                for (const auto& row : b.table->rows) EXPECT_EQ(row.size(), b.table->alignments.size());
                break;
            case ExportBlock::Kind::callout:
                EXPECT_FALSE(b.inlines.empty()) << "a callout without title";
                expectInlineInvariants(b.inlines);
                expectInvariants(b.blocks);
                break;
            case ExportBlock::Kind::quote:
                expectInvariants(b.blocks);
                break;
            case ExportBlock::Kind::list:
                ASSERT_TRUE(b.list);
                // The list needs an item, but an item may be empty: "- [ ]" gives one without
                // blocks, and the call below then has nothing to check.
                EXPECT_FALSE(b.list->items.empty()) << "a list without items";
                for (const auto& item : b.list->items) expectInvariants(item.blocks);
                break;
            default:
                break;
        }
    }
}

}  // namespace tovu::testing
