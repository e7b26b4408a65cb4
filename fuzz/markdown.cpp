// libFuzzer target of the Markdown document layer: the inline scanner over every line, the whole
// parse and a parse of a line-aligned range, the table scanner and grid writer, and an edit
// script through the document structure. Any span outside the text, a grid that does not read
// back as a table, or a structure that differs from a fresh scan stops the run.
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"
#include "TovuPlatform/text/Utf.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using tovu::platform::Utf16Range;

void require(bool condition) {
    if (!condition) std::abort();
}

void checkSpans(const std::vector<tovu::MarkdownSpan>& spans, std::u16string_view text) {
    const auto inside = [&](Utf16Range range) {
        return range.location >= 0 && range.length >= 0 && range.end() <= static_cast<int64_t>(text.size());
    };
    for (const auto& span : spans) {
        require(inside(span.range));
        require(inside(span.contentRange));
        for (const auto marker : span.markerRanges) require(inside(marker));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovu;
    const std::u16string text = platform::toUTF16(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto length = static_cast<int64_t>(text.size());

    const auto spans = MarkdownDocumentParser::parse(text);
    checkSpans(spans, text);
    for (int64_t p = 0; p < length;) {
        const Utf16Range line = platform::lineRange(text, {p, 0});
        checkSpans(MarkdownInlineScanner::spans(text, line), text);
        p = std::max(line.end(), p + 1);
    }
    if (length > 0) {
        const Utf16Range middle = platform::paragraphRange(text, {length / 2, 0});
        checkSpans(MarkdownDocumentParser::parse(text, middle), text);
    }

    for (const auto& found : MarkdownTableGrid::tables(text)) {
        const std::u16string written = platform::toUTF16(found.grid.markdown());
        const auto again = MarkdownTableGrid::tables(written);
        require(again.size() == 1 && again[0].grid.rowCount() == found.grid.rowCount());
    }

    MarkdownDocumentStructure structure;
    structure.reset(text);
    std::u16string edited = text;
    static const std::u16string pieces[] = {u"```",  u"$$\n", u"%%\n", u"\n",    u"\r\n",
                                            u"[^a]", u"^[",   u"x",    u"~~~\n", u""};
    uint32_t state = static_cast<uint32_t>(size) * 2654435761u + (size ? data[0] : 0);
    for (int step = 0; step < 8; ++step) {
        state = state * 1664525u + 1013904223u;
        const auto at = static_cast<int64_t>(edited.empty() ? 0 : (state >> 8) % (edited.size() + 1));
        const auto remove = std::min<int64_t>(static_cast<int64_t>(edited.size()) - at, (state >> 4) % 4);
        const std::u16string& insert = pieces[(state >> 20) % std::size(pieces)];
        edited.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(remove), insert);
        structure.apply({at, static_cast<int64_t>(insert.size())}, static_cast<int64_t>(insert.size()) - remove,
                        edited);
        const auto fresh = MarkdownDocumentParser::scanBlocks(edited, 0).blocks;
        require(structure.blocks().code == fresh.code && structure.blocks().comments == fresh.comments);
    }
    structure.refreshFootnotes(edited);
    require(structure.blocks().footnotes == MarkdownFootnotes::scan(edited, structure.codeBlocks()));
    return 0;
}
