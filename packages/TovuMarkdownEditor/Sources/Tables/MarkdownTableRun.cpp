#include "TovuMarkdownEditor/Tables/MarkdownTableRun.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"

#include <algorithm>

namespace tovu {

std::optional<platform::Utf16Range> markdownTableRun(const ui::TextStorage& storage, int64_t position) {
    if (storage.length() == 0) return std::nullopt;
    platform::Utf16Range run;
    const int64_t at = std::clamp<int64_t>(position, 0, storage.length() - 1);
    // The longest stretch only where the key is: the stretch of its absence may be the whole note.
    const auto key = MarkdownAttributeKeys::markdownTableRow();
    if (!storage.attribute(key, at) || !storage.attribute(key, at, &run, {0, storage.length()})) return std::nullopt;
    return run;
}

}  // namespace tovu
