/*
 * Looks for the reminder's line in the shown text first and turns to folded tables only when that
 * fails, so a line visible as text wins over a table holding the same one.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderLanding.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuUI/Text/TextStorage.h"

namespace tovu {

std::optional<platform::Utf16Range> landingRange(const MarkdownReminderLine& line, const ui::TextStorage& shown) {
    if (const auto range = line.lineRange(shown.string())) return range;
    std::optional<platform::Utf16Range> found;
    if (shown.length() == 0) return found;
    shown.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), {0, shown.length()},
                             [&](const ui::AttributeValue* value, platform::Utf16Range run, bool& stop) {
                                 // Stretches without the key may be reported too, with a null
                                 // value, and are passed over.
                                 if (!value || !value->object<MarkdownTableBlockAttachment>()) return;
                                 const auto source =
                                     MarkdownTableBlocks::markdownSource(shown.attributedSubstring(run));
                                 if (line.locateCurrent(source)) {
                                     // The whole run is the answer, since a position in the
                                     // rebuilt Markdown is no position in the shown text; stopping
                                     // here makes the first matching table win.
                                     found = run;
                                     stop = true;
                                 }
                             });
    return found;
}

}  // namespace tovu
