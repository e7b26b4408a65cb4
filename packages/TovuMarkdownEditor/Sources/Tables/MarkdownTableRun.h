#pragma once

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Text/TextStorage.h"

#include <optional>

namespace tovu {

// The styled pipe table around a position of the editor's storage: the longest stretch of
// markdownTableRow holding the position (clamped into the text, so a position past the end finds
// a table that ends the text). None for an empty storage or a position outside every table.
std::optional<platform::Utf16Range> markdownTableRun(const ui::TextStorage& storage, int64_t position);

}  // namespace tovu
