#pragma once

#include "TovuPlatform/base/Date.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The crash and hang payloads of earlier runs, kept in the diagnostics folder in force: each
// payload once, as "diagnostic-<period end>.json", with a short entry in "diagnostics.log", and
// at most 20 payload files. Holds nothing in memory; write errors are logged and swallowed.
//
// An entry of "diagnostics.log" reads "[<time>]", a line feed, the entry text and two line feeds.
namespace tovu::DiagnosticsStore {

inline constexpr std::size_t mostPayloads = 20;

// The diagnostics folder in force (the durability journal's).
std::filesystem::path directory();
// directory() followed by "diagnostics.log".
std::filesystem::path logURL();

// Stores the payload under the name of its period end, logs the summary beside the file's name,
// and prunes old payloads. False when that payload is stored already or could not be stored.
bool record(std::string_view json, std::string_view summary, Date coveringUpTo);

// The last `limit` entries of the log, separated by empty lines; absent when there are none or
// the log is missing or unreadable.
std::optional<std::string> recentText(std::size_t limit);

// The payload files ("diagnostic-…" with the extension "json"), newest first.
std::vector<std::filesystem::path> payloadFiles();

// Deletes all but the `limit` newest payload files.
void prune(std::size_t limit);

}  // namespace tovu::DiagnosticsStore
