/*
 * Looks through a range of styled text for the attributes of blocks drawn in place of their text,
 * one attribute at a time, and ends at the first hit.
 */
#include "TovuMarkdownEditor/Links/MarkdownFoldedBlocks.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"

namespace tovu {

bool drawsFoldedBlock(const ui::TextStorage& storage, platform::Utf16Range range) {
    if (range.length <= 0) return false;
    const ui::AttributeKey keys[] = {MarkdownAttributeKeys::markdownRichLink(),
                                     MarkdownAttributeKeys::markdownDiagram(),
                                     MarkdownAttributeKeys::markdownMathBlock()};
    for (const auto& key : keys) {
        bool found = false;
        storage.enumerateAttribute(key, range, [&](const ui::AttributeValue* value, platform::Utf16Range, bool& stop) {
            // Stretches without the attribute are reported with a null value and do not count.
            if (value == nullptr) return;
            found = true;
            stop = true;
        });
        if (found) return true;
    }
    return false;
}

}  // namespace tovu
