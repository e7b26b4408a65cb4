/*
 * Maps task states to and from the character in the box and their stored names. The text overload
 * of fromMarker() checks for a single ASCII byte, then defers to the unit overload.
 */
#include "TovuMarkdown/Document/MarkdownTaskState.h"

namespace tovu::MarkdownTaskStates {

std::optional<MarkdownTaskState> fromMarker(char16_t unit) {
    switch (unit) {
        case u' ':
            return MarkdownTaskState::open;
        case u'x':
        case u'X':
            return MarkdownTaskState::done;
        case u'/':
            return MarkdownTaskState::inProgress;
        case u'-':
            return MarkdownTaskState::cancelled;
        default:
            return std::nullopt;
    }
}

std::optional<MarkdownTaskState> fromMarker(std::string_view character) {
    if (character.size() != 1 || static_cast<unsigned char>(character[0]) >= 0x80) return std::nullopt;
    return fromMarker(static_cast<char16_t>(character[0]));
}

std::string_view rawValue(MarkdownTaskState state) {
    static constexpr std::string_view raws[] = {"open", "done", "inProgress", "cancelled"};
    // Indexed by enum value, so the names must keep the declaration order; fromRawValue() searches
    // through them too.
    return raws[static_cast<int>(state)];
}

std::optional<MarkdownTaskState> fromRawValue(std::string_view raw) {
    for (auto state : allCases) {
        if (rawValue(state) == raw) return state;
    }
    return std::nullopt;
}

bool isClosed(MarkdownTaskState state) {
    return state == MarkdownTaskState::done || state == MarkdownTaskState::cancelled;
}

// Toggling twice does not always restore the state: in progress becomes done, then open, and
// cancelled becomes open, then done.
std::string_view toggledMarker(MarkdownTaskState state) { return isClosed(state) ? " " : "x"; }

}  // namespace tovu::MarkdownTaskStates
