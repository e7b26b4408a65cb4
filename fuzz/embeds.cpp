// libFuzzer target of embeds, images and tables in note text: size hints and image texts read and
// rewritten, the two attachment edits at a selection the input picks, the paragraphs that mention
// names, and the folding of tables into a text storage. A hint that does not read back, an edit
// or range outside the text, or a folded storage whose Markdown is not the text (less U+FFFC)
// stops the run.
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Embeds/MarkdownAttachmentResolution.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Images/MarkdownImageEmbedText.h"
#include "TovuMarkdown/Images/MarkdownImageSize.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using tovu::platform::Utf16Range;

void require(bool condition) {
    if (!condition) std::abort();
}

bool inside(Utf16Range range, std::size_t length) {
    return range.location >= 0 && range.length >= 0 && range.end() <= static_cast<int64_t>(length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tovu;
    if (size < 4) return 0;
    // Four bytes choose positions; the rest is the text.
    const std::string utf8(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::u16string text = platform::toUTF16(utf8);
    const auto length = static_cast<int64_t>(text.size());
    const auto position = [&](int byte) {
        return length == 0 ? 0 : static_cast<int64_t>(data[byte]) * (length + 1) / 256;
    };
    const Utf16Range selection =
        platform::rangeFromBounds(std::min(position(0), position(1)), std::max(position(0), position(1)));
    const Utf16Range target =
        platform::rangeFromBounds(std::min(position(2), position(3)), std::max(position(2), position(3)));

    if (const auto hint = MarkdownImageSizeHint::parse(std::u16string_view(text))) {
        require(MarkdownImageSizeHint::parse(hint->written()) == hint);
    }
    MarkdownImageSizeHint::inPresentation(text);
    if (const auto image = MarkdownImageEmbedText::read(text)) {
        for (const auto& hint :
             {std::optional<MarkdownImageSizeHint>(), std::optional(MarkdownImageSizeHint{200, std::nullopt}),
              std::optional(MarkdownImageSizeHint{640, 480})}) {
            const auto again = MarkdownImageEmbedText::read(image->resized(hint));
            require(again.has_value());
            if (hint) require(again->hint() == hint);
        }
    }
    for (const auto preset : MarkdownImageSizes::allCases) {
        if (const auto edit = MarkdownImageSizes::edit(preset, target, text, selection)) {
            const auto applied = edit->applied(text);
            require(inside(edit->selectedRange, applied.size()));
        }
    }

    std::vector<std::string> names;
    for (std::size_t start = 0; start < utf8.size() && names.size() < 4;) {
        const auto end = std::min(utf8.find('\n', start), utf8.size());
        names.push_back(utf8.substr(start, end - start));
        start = end + 1;
    }
    const auto inserted = MarkdownAttachment::editInserting(names, text, selection);
    require(inside(inserted.range, text.size()));
    require(inside(inserted.selectedRange, inserted.applied(text).size()));
    const auto removed = MarkdownAttachment::editRemovingEmbed(target, text, selection);
    require(inside(removed.range, text.size()) && removed.replacement.empty());
    require(inside(removed.selectedRange, text.size() - removed.range.length));
    for (const auto& name : names) MarkdownEmbedStore::fileName(name);

    const std::set<std::string> mentioned(names.begin(), names.end());
    int64_t previous = -1;
    for (const auto range : MarkdownAttachmentResolution::paragraphs(mentioned, text)) {
        require(inside(range, text.size()) && range.location >= previous);
        previous = range.location;
    }

    ui::TextStorage storage(text);
    MarkdownTableBlocks::install(storage);
    std::u16string expected = text;
    std::erase(expected, u'\uFFFC');
    require(MarkdownTableBlocks::markdownSource(storage) == expected);
    return 0;
}
