#pragma once

#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// How serious a log message is, least first. `notice` is the default level of plain messages.
enum class LogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error" or "fault".
std::string_view levelName(LogLevel level);
std::optional<LogLevel> levelNamed(std::string_view name);

// One message as the process's log keeps it, with every value already composed (private values
// appear as "<private>").
struct LogEntry {
    Date date;
    LogLevel level = LogLevel::notice;
    std::string subsystem;
    std::string category;
    std::string message;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

}  // namespace tovu::platform
