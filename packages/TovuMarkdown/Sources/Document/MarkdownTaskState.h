#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// The state of a task box "[ ]": the one character between the brackets, both ways.
enum class MarkdownTaskState { open, done, inProgress, cancelled };

namespace MarkdownTaskStates {
inline constexpr std::array<MarkdownTaskState, 4> allCases{MarkdownTaskState::open, MarkdownTaskState::done,
                                                           MarkdownTaskState::inProgress, MarkdownTaskState::cancelled};
// Space open, "x"/"X" done, "/" in progress, "-" cancelled.
std::optional<MarkdownTaskState> fromMarker(char16_t unit);
// One user-perceived character (UTF-8): none unless it is a single ASCII scalar of the table.
std::optional<MarkdownTaskState> fromMarker(std::string_view character);
std::string_view rawValue(MarkdownTaskState state);
std::optional<MarkdownTaskState> fromRawValue(std::string_view raw);
bool isClosed(MarkdownTaskState state);
// What a click on the box writes: a space for a closed box, "x" otherwise.
std::string_view toggledMarker(MarkdownTaskState state);
}  // namespace MarkdownTaskStates

}  // namespace tovu
