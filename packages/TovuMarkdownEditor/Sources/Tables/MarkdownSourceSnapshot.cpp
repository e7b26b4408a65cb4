#include "TovuMarkdownEditor/Tables/MarkdownSourceSnapshot.h"

#include "TovuPlatform/text/Utf.h"

namespace tovu {

MarkdownSourceSnapshot MarkdownSourceSnapshot::take(const ui::TextStorage& storage) {
    MarkdownSourceSnapshot snapshot;
    snapshot.segments_ = MarkdownTableBlocks::sourceSegments(storage);
    snapshot.units_ = storage.snapshot();
    return snapshot;
}

std::u16string MarkdownSourceSnapshot::markdown() const {
    return MarkdownTableBlocks::joined(units_.length(), segments_,
                                       [&](ui::Utf16Range range, std::u16string& out) { units_.append(range, out); });
}

std::string MarkdownSourceSnapshot::utf8() const { return platform::toUTF8(markdown()); }

}  // namespace tovu
