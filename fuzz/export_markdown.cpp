// libFuzzer target of the export parser and its writers: comment removal, the block and inline
// parse with the tree's invariants, the HTML of the tree and its Word body. A tree that breaks an
// invariant, an escaped text that still holds a markup character, or a Word body whose elements
// do not nest stops the run.
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuCore/Export/NoteHTMLRenderer.h"
#include "TovuCore/Export/WordDocumentWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tovu;

// Calls abort instead of using assert, so the checks also hold in builds that define NDEBUG, and
// libFuzzer saves the input that failed.
void require(bool condition) {
    if (!condition) std::abort();
}

// Walks the inline tree depth first. Text nodes may not be empty or stand next to another text
// node among the same siblings; the index restarts in each child list, so text in a child may
// follow text outside it.
void checkInlines(const ExportInlines& inlines) {
    for (std::size_t index = 0; index < inlines.size(); ++index) {
        const auto& node = inlines[index];
        if (node.kind == ExportInline::Kind::text) {
            require(!node.text.empty());
            require(index == 0 || inlines[index - 1].kind != ExportInline::Kind::text);
            // An ampersand is not in the forbidden set, because the escapes themselves begin with
            // one.
            require(NoteHTMLRenderer::escape(node.text).find_first_of("<>\"") == std::string::npos);
        }
        checkInlines(node.children);
    }
}

// Recurses through callouts, quotes and list items, so nested blocks meet the same rules as
// top-level ones. Of a table only the shape is checked: with three alignments, the header and each
// row must have exactly three cells.
void checkBlocks(const std::vector<ExportBlock>& blocks) {
    for (const auto& block : blocks) {
        switch (block.kind) {
            case ExportBlock::Kind::heading:
                require(block.level >= 1 && block.level <= 6);
                checkInlines(block.inlines);
                break;
            case ExportBlock::Kind::paragraph:
                require(!block.lines.empty());
                for (const auto& line : block.lines) checkInlines(line);
                break;
            case ExportBlock::Kind::table:
                require(block.table && !block.table->alignments.empty());
                require(block.table->header.size() == block.table->alignments.size());
                for (const auto& row : block.table->rows) require(row.size() == block.table->alignments.size());
                break;
            case ExportBlock::Kind::callout:
                require(!block.inlines.empty());
                checkInlines(block.inlines);
                checkBlocks(block.blocks);
                break;
            case ExportBlock::Kind::quote:
                checkBlocks(block.blocks);
                break;
            case ExportBlock::Kind::list:
                require(block.list && !block.list->items.empty());
                for (const auto& item : block.list->items) checkBlocks(item.blocks);
                break;
            // Kinds without a case above carry no rule here and pass.
            default:
                break;
        }
    }
}

// The body's tags open and close in order (self-closing ones aside), as XML needs.
void checkNesting(const std::string& xml) {
    std::vector<std::string> open;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find('>', at);
        require(end != std::string::npos);
        const std::string tag = xml.substr(at + 1, end - at - 1);
        // A '<' before the closing '>' means that markup was left open or a raw '<' reached the
        // text.
        require(tag.find('<') == std::string::npos);
        if (tag.back() == '/') continue;
        // Cuts the name out of the tag, without the slash or attributes: "a b='1'" has its space
        // at 1 and gives "a", while "/a" starts at 1, has no space and also gives "a".
        const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find(' ') == std::string::npos
                                                                       ? std::string::npos
                                                                       : tag.find(' ') - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            require(!open.empty() && open.back() == name);
            open.pop_back();
        } else {
            open.push_back(name);
        }
    }
    require(open.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits on line feeds and keeps empty pieces: "a\n" gives "a" and "". Empty input still gives
    // one empty line, so the vector is never empty and front() is valid.
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    // The callback answers nullopt to each call, so the parse depends on the input alone.
    ExportMarkdownParser parser([](std::string_view) { return std::nullopt; });
    const auto blocks = parser.blocks(ExportMarkdownParser::removingComments(lines));
    checkBlocks(blocks);
    const std::string html = NoteHTMLRenderer{true}.blocks(blocks);
    require(html.size() >= blocks.size());
    // The parity of the size picks the paper, so both are exercised without taking a byte from the
    // text.
    WordDocumentWriter writer(size % 2 == 0 ? WordPaper::letter : WordPaper::a4);
    checkNesting(writer.body(lines.front(), blocks));
    return 0;
}
