/*
 * Copies text out of a snapshot by walking its pieces in order, summing their lengths to know
 * where each starts.
 */
#include "TovuUI/Text/TextSnapshot.h"

#include <algorithm>

namespace tovu::ui {

void TextSnapshot::append(platform::Utf16Range range, std::u16string& out) const {
    const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, length_);
    // A negative length reads as empty. With 10 units, location -2 and length 5 give 0 to 3.
    const std::int64_t to =
        std::clamp<std::int64_t>(range.location + std::max<std::int64_t>(0, range.length), from, length_);
    if (from >= to) return;
    out.reserve(out.size() + static_cast<std::size_t>(to - from));
    std::int64_t start = 0;
    for (const Piece& piece : pieces_) {
        const std::int64_t end = start + piece.length;
        if (end > from) {
            const std::int64_t a = std::max(from, start), b = std::min(to, end);
            // Subtracting start turns the text position into an offset within this piece.
            out.append(piece.units.get() + (a - start), static_cast<std::size_t>(b - a));
        }
        start = end;
        if (start >= to) break;
    }
}

std::u16string TextSnapshot::string() const {
    std::u16string out;
    append({0, length_}, out);
    return out;
}

}  // namespace tovu::ui
