#pragma once

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Text/TextStorage.h"

namespace tovu {

// Whether any unit of the range carries a link card, a diagram or a formula block: the blocks the
// layout draws in place of their text. A restyle asks before and after styling a range, since
// such a block appearing or going away changes the line heights around it. An empty range holds
// none.
bool drawsFoldedBlock(const ui::TextStorage& storage, platform::Utf16Range range);

}  // namespace tovu
