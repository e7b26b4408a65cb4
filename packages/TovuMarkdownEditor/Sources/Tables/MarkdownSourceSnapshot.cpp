#include "TovuMarkdownEditor/Tables/MarkdownSourceSnapshot.h"

#include "TovuPlatform/text/Utf.h"

#include <algorithm>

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

std::string MarkdownSourceSnapshot::utf8() const {
    // Straight to UTF-8, a stretch at a time: the whole note as UTF-16 first cost twice its size
    // again while a long note was saved. A stretch never ends inside a surrogate pair, so each
    // unit is converted as the whole text would convert it.
    constexpr std::size_t stretchUnits = 1 << 16;
    std::string out;
    out.reserve(static_cast<std::size_t>(units_.length()));
    std::u16string stretch;
    auto flush = [&](bool last) {
        std::size_t n = stretch.size();
        if (!last && n > 0 && stretch[n - 1] >= 0xD800 && stretch[n - 1] <= 0xDBFF) --n;
        out += platform::toUTF8(std::u16string_view(stretch).substr(0, n));
        stretch.erase(0, n);
    };
    for (const auto& part : segments_) {
        if (part.folded) {
            stretch += *part.folded;
            if (stretch.size() >= stretchUnits) flush(false);
            continue;
        }
        for (std::int64_t at = part.storageRange.location; at < part.storageRange.end();) {
            const std::int64_t count =
                std::min(part.storageRange.end() - at, static_cast<std::int64_t>(stretchUnits - stretch.size()));
            units_.append({at, count}, stretch);
            at += count;
            if (stretch.size() >= stretchUnits) flush(false);
        }
    }
    flush(true);
    return out;
}

}  // namespace tovu
