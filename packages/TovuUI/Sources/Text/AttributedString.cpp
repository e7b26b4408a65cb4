/*
 * Keeps text and its attributes as a string plus a list of runs whose lengths add up to the
 * string's length. Additions go through the shared-pointer append, which merges equal neighbours,
 * and lookup and comparison both rely on the runs it leaves.
 */
#include "TovuUI/Text/AttributedString.h"

#include <algorithm>

namespace tovu::ui {

bool sameAttributes(const std::shared_ptr<const Attributes>& a, const std::shared_ptr<const Attributes>& b) {
    if (a == b) return true;
    // A null pointer and an empty set both mean no attributes, so they compare equal and their
    // runs can merge.
    const bool aEmpty = !a || a->empty(), bEmpty = !b || b->empty();
    if (aEmpty || bEmpty) return aEmpty && bEmpty;
    return *a == *b;
}

AttributedString::AttributedString(const std::u16string& text, const Attributes& attributes) {
    append(text, attributes);
}

void AttributedString::append(std::u16string_view text, const Attributes& attributes) {
    append(text, std::make_shared<const Attributes>(attributes));
}

void AttributedString::append(std::u16string_view text, std::shared_ptr<const Attributes> attributes) {
    // Keeps zero-length runs out of the list.
    if (text.empty()) return;
    text_.append(text);
    const auto n = static_cast<std::int64_t>(text.size());
    if (!runs_.empty() && sameAttributes(runs_.back().attributes, attributes))
        runs_.back().length += n;
    else
        runs_.push_back({n, std::move(attributes)});
}

// Goes run by run, so the other string's first run can merge with the last one here.
void AttributedString::append(const AttributedString& other) {
    std::int64_t at = 0;
    for (const auto& run : other.runs_) {
        append(
            std::u16string_view(other.text_).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(run.length)),
            run.attributes);
        at += run.length;
    }
}

Attributes AttributedString::attributes(std::int64_t index, Utf16Range* effectiveRange) const {
    if (runs_.empty()) {
        if (effectiveRange) *effectiveRange = {0, 0};
        return {};
    }
    // Needs at least one unit, which the check above ensures; in a text of 5, index 9 reads unit
    // 4.
    index = std::clamp<std::int64_t>(index, 0, length() - 1);
    std::int64_t start = 0;
    for (const auto& run : runs_) {
        // With runs of 3 and 2, index 3 fails 3 < 3, then passes 3 < 5, giving the range {3, 2}.
        if (index < start + run.length) {
            if (effectiveRange) *effectiveRange = {start, run.length};
            return run.attributes ? *run.attributes : Attributes{};
        }
        start += run.length;
    }
    return {};
}

bool operator==(const AttributedString& a, const AttributedString& b) {
    // Comparing runs pairwise is enough because merging leaves equal content with equal run
    // boundaries.
    if (a.text_ != b.text_ || a.runs_.size() != b.runs_.size()) return false;
    for (std::size_t i = 0; i < a.runs_.size(); ++i)
        if (a.runs_[i].length != b.runs_[i].length || !sameAttributes(a.runs_[i].attributes, b.runs_[i].attributes))
            return false;
    return true;
}

}  // namespace tovu::ui
