#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A plain-text, append-only record of the worst events of the note store: a failed save whose
// unsaved text was rescued into another file, and one whose rescue failed too. It also owns the
// diagnostics folder in force, which every diagnostic file resolves through directory().
//
// "durability.log" holds one line per event, each ending in a line feed:
//     [2026-01-05T10:20:30.123Z] RECOVERED <title> -> <path>
//     [2026-01-05T10:20:30.123Z] LOST <title>: <error>
namespace tovu::DurabilityJournal {

// The override if one was set, else DiagnosticsPaths::directory().
std::filesystem::path directory();
// Moves every diagnostic file of the process to `folder`, for the rest of the process; an empty
// path puts the default back.
void setDirectory(std::filesystem::path folder);

// directory() followed by "durability.log".
std::filesystem::path fileURL();

// Logs and records that a save failed and its text was rescued into the file `at`. Never fails:
// a line that cannot be written is dropped after the failure is logged.
void recordRescue(std::string_view title, const std::filesystem::path& at);

// Logs and records that a save failed and so did the rescue of its text. Never fails.
void recordRescueFailure(std::string_view title, const std::exception& error);

// The last `limit` non-empty lines of the journal joined by line feeds; absent when there are
// none or the file is missing or unreadable.
std::optional<std::string> recentText(std::size_t limit);

// Deletes the journal; failures, such as no journal at all, are ignored.
void reset();

}  // namespace tovu::DurabilityJournal
