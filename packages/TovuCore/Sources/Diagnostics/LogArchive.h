#pragma once

#include "TovuCore/Diagnostics/LogReport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

// A copy of the process's own log entries in "log-archive.jsonl", so that a diagnostic report
// also shows entries of earlier runs. One JSON object per line, oldest first:
//     {"c":"vault","l":"error","m":"…","t":1767608430.123}
// with the date as seconds since 1970. About three days are kept: past 4 MiB the file is
// rewritten without older lines.
namespace tovu::LogArchive {

// One line of the archive.
struct Line {
    double t = 0;   // seconds since 1970, with fraction
    std::string l;  // level
    std::string c;  // category
    std::string m;  // message

    friend bool operator==(const Line&, const Line&) = default;
};

// Three days, in seconds.
inline constexpr double retention = 259'200;
// Past this size the next write compacts the file.
inline constexpr std::uintmax_t compactionSize = 4 * 1024 * 1024;

// Takes a window in seconds and answers the live entries of that window, oldest first.
using EntryReader = std::function<std::vector<LogReport::Entry>(double window)>;

std::filesystem::path fileURL(const std::filesystem::path& folder);

// Appends the entries that the archive does not hold yet: those later than its last line, and
// those at that line's time whose message is not among the lines of that time. Never fails; a
// write problem is logged.
void record(const std::vector<LogReport::Entry>& entries, const std::filesystem::path& folder, Date now);

// The archived entries not older than the window, in file order.
std::vector<LogReport::Entry> entries(const std::filesystem::path& folder, double window, Date now);

// Reads the live entries since one second before the last archived line (three days for an empty
// archive) and records them.
void capture(const std::filesystem::path& folder, Date now, const EntryReader& readingEntries);
void capture(const std::filesystem::path& folder, Date now);

// Starts capturing into the diagnostics folder in force every `interval`, measured on the clock
// that keeps counting while the machine sleeps; the first capture comes one interval from now.
// Once per process, never under a test runner, never stopped. Returns whether this call started it.
bool start(std::chrono::nanoseconds interval);

// One capture into the diagnostics folder in force, in the background.
void captureSoon();

// How many captures this process has begun.
std::int64_t capturesStarted();

}  // namespace tovu::LogArchive
