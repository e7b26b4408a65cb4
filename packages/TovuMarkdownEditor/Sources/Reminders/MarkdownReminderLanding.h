#pragma once

#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <optional>

namespace tovu::ui {
class TextStorage;
}

namespace tovu {

// Where the editor shows a reminder picked from a list: the reminder's line (without its line
// ending) in the shown text, or, when that line sits in a pipe table the editor has folded into
// one table block, that block's range, found in the block's Markdown. None when the line is in
// neither. Reads the storage only; main thread, as every reader of a live storage.
std::optional<platform::Utf16Range> landingRange(const MarkdownReminderLine& line, const ui::TextStorage& shown);

}  // namespace tovu
