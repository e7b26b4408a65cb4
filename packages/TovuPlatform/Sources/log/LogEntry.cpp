/*
 * Maps log levels to their names and back through one table indexed by the enum's value, so the
 * table's order must match LogLevel.
 */
#include "TovuPlatform/log/LogEntry.h"

#include <array>

namespace tovu::platform {

namespace {
constexpr std::array<std::string_view, 5> levelNames = {"debug", "info", "notice", "error", "fault"};
}

std::string_view levelName(LogLevel level) { return levelNames.at(static_cast<std::size_t>(level)); }

// Matching is exact and case-sensitive: "error" gives index 3, "Error" gives none.
std::optional<LogLevel> levelNamed(std::string_view name) {
    for (std::size_t index = 0; index < levelNames.size(); ++index) {
        if (levelNames[index] == name) {
            return static_cast<LogLevel>(index);
        }
    }
    return std::nullopt;
}

}  // namespace tovu::platform
