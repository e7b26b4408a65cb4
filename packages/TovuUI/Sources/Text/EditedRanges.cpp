/*
 * Carries the stretches already held through each new edit and merges the edit's own range in, so
 * the list stays sorted until take empties it.
 */
#include "TovuUI/Text/EditedRanges.h"

#include <algorithm>
#include <utility>

namespace tovu::ui {

void EditedRanges::edited(const TextStorageEdit& edit) {
    const std::int64_t from = edit.editedRange.location;
    // The edited range is in the new text. Replacing 3 units at 10 by 5 gives 10 to 15 and a
    // change of 2, so the old end is 13 and position 20 moves to 22.
    const std::int64_t oldEnd = edit.editedRange.end() - edit.changeInLength;
    const std::int64_t delta = edit.changeInLength;
    // A position of the text before the edit, where it is now: inside the replaced units it
    // falls to the edit's start.
    const auto moved = [&](std::int64_t p) { return p < from ? p : (p >= oldEnd ? p + delta : from); };
    std::vector<Utf16Range> next;
    next.reserve(ranges_.size() + 1);
    Utf16Range added = edit.editedRange;
    bool placed = false;
    const auto push = [&](Utf16Range r) {
        // Touching counts as meeting: 0 to 5 and 5 to 8 become 0 to 8. This relies on starts
        // arriving in ascending order.
        if (!next.empty() && r.location <= next.back().end()) {
            const std::int64_t end = std::max(next.back().end(), r.end());
            next.back().length = end - next.back().location;
        } else {
            next.push_back(r);
        }
    };
    for (const Utf16Range r : ranges_) {
        const std::int64_t start = moved(r.location), end = moved(r.end());
        const Utf16Range now{start, end - start};
        if (!placed && added.location <= now.location) {
            push(added);
            placed = true;
        }
        push(now);
    }
    if (!placed) push(added);
    if (next.size() > most) next = {{next.front().location, next.back().end() - next.front().location}};
    ranges_ = std::move(next);
}

std::vector<Utf16Range> EditedRanges::take() { return std::exchange(ranges_, {}); }

}  // namespace tovu::ui
