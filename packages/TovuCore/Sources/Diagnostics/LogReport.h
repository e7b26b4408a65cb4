#pragma once

#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The diagnostic report's text: a header with the version and the system, the failed saves, the
// crashes and hangs, and the log.
struct LogReport {
    // One log entry as the report shows it.
    struct Entry {
        Date date;
        std::string level;  // "undefined", "debug", "info", "notice", "error", "fault" or "unknown"
        std::string category;
        std::string message;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // "Version: <short version> (<build>)" from the main bundle, "?" for what it lacks, and
    // "System: " with the operating system's version.
    static std::vector<std::string> environmentLines();

    // Lines joined by line feeds, without one at the end. Pure.
    static std::string text(Date generated, const std::vector<std::string>& environment,
                            const std::optional<std::string>& durability, const std::optional<std::string>& diagnostics,
                            const std::vector<std::string>& payloadFiles, const std::vector<Entry>& entries);
};

}  // namespace tovu
