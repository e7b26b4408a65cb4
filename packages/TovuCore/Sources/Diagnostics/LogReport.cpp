/*
 * Collects the report as a list of lines and joins them once at the end. `environmentLines` reads
 * the bundle and the system, and its result is passed to `text` as an argument, so `text` itself
 * depends on nothing but its parameters. A section with nothing to show gets a sentence instead,
 * which keeps all three headings in the report.
 */
#include "TovuCore/Diagnostics/LogReport.h"

#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/process/ProcessInfo.h"

#include <fmt/format.h>

namespace tovu {

std::vector<std::string> LogReport::environmentLines() {
    // The fallback works key by key: with only the build number present the line reads "Version: ?
    // (42)".
    const auto value = [](const char* key) { return platform::MainBundle::object(key).value_or("?"); };
    return {
        fmt::format("Version: {} ({})", value("CFBundleShortVersionString"), value("CFBundleVersion")),
        "System: " + platform::ProcessInfo::operatingSystemVersionString(),
    };
}

std::string LogReport::text(Date generated, const std::vector<std::string>& environment,
                            const std::optional<std::string>& durability, const std::optional<std::string>& diagnostics,
                            const std::vector<std::string>& payloadFiles, const std::vector<Entry>& entries) {
    std::vector<std::string> lines{"Tovu diagnostic report", "Generated: " + platform::iso8601String(generated, 3)};
    lines.insert(lines.end(), environment.begin(), environment.end());

    lines.insert(lines.end(), {"", "== Durability =="});
    // Presence decides, not content: an empty string still counts as recorded failures. The text
    // goes in as one element and may hold line feeds of its own.
    if (durability) {
        lines.insert(lines.end(), {"Saves that failed, and where the text went instead:", "", *durability});
    } else {
        lines.emplace_back("No save has ever failed on this device.");
    }

    lines.insert(lines.end(), {"", "== Crashes and hangs =="});
    if (diagnostics) {
        lines.push_back(*diagnostics);
        // The names are shown only together with the diagnostics text; without that text the list
        // is ignored.
        if (!payloadFiles.empty()) {
            lines.push_back(fmt::format("Full payloads, beside this file: {}", fmt::join(payloadFiles, ", ")));
        }
    } else {
        lines.emplace_back("No crash or hang has been reported to this app.");
    }

    lines.insert(lines.end(), {"", "== Log =="});
    for (const Entry& entry : entries) {
        lines.push_back(fmt::format("{} [{}] [{}] {}", platform::iso8601String(entry.date, 3), entry.level,
                                    entry.category, entry.message));
    }
    if (entries.empty()) {
        lines.emplace_back("No log entries for this session.");
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace tovu
