#include "TovuMarkdownEditor/Tables/MarkdownTableRun.h"

#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"

#include <algorithm>

namespace tovu {

std::optional<platform::Utf16Range> markdownTableRun(const ui::TextStorage& storage, int64_t position) {
    if (storage.length() == 0) return std::nullopt;
    platform::Utf16Range run;
    const int64_t at = std::clamp<int64_t>(position, 0, storage.length() - 1);
    if (!storage.attribute(MarkdownAttributeKeys::markdownTableRow(), at, &run, {0, storage.length()}))
        return std::nullopt;
    return run;
}

}  // namespace tovu
