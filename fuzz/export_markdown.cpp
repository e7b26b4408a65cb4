// libFuzzer target of the export parser and its HTML writer: comment removal, the block and
// inline parse with the tree's invariants, and the HTML of the tree. A tree that breaks an
// invariant, or an escaped text that still holds a markup character, stops the run.
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuCore/Export/NoteHTMLRenderer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tovu;

void require(bool condition) {
    if (!condition) std::abort();
}

void checkInlines(const ExportInlines& inlines) {
    for (std::size_t index = 0; index < inlines.size(); ++index) {
        const auto& node = inlines[index];
        if (node.kind == ExportInline::Kind::text) {
            require(!node.text.empty());
            require(index == 0 || inlines[index - 1].kind != ExportInline::Kind::text);
            require(NoteHTMLRenderer::escape(node.text).find_first_of("<>\"") == std::string::npos);
        }
        checkInlines(node.children);
    }
}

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
            default:
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    ExportMarkdownParser parser([](std::string_view) { return std::nullopt; });
    const auto blocks = parser.blocks(ExportMarkdownParser::removingComments(lines));
    checkBlocks(blocks);
    const std::string html = NoteHTMLRenderer{true}.blocks(blocks);
    require(html.size() >= blocks.size());
    return 0;
}
