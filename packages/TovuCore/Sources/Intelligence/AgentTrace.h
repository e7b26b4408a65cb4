#pragma once

#include "TovuPlatform/base/Date.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

// Developer traces: JSON files showing what went to a language model and what came back. They
// are written only while switched on, and writing one never disturbs the work it describes:
// failures are logged and swallowed. Traces hold private text, so folders are 0700 and files 0600.
namespace tovu::AgentTrace {

inline constexpr std::string_view enabledKey = "developerAgentTraces";

// The user's "developerAgentTraces" (or its registered default), else TOVU_AGENT_TRACE=1.
bool isEnabled();
// Traces on unless the user stored false; for development builds of the host.
void recordByDefaultInDevelopment();

// Application Support/Tovu/AgentTraces and …/Tovu/TaskTraces; not created here.
std::filesystem::path directoryURL();
std::filesystem::path taskDirectoryURL();

// The file name for a date: ISO 8601 in UTC with milliseconds, ":" as "-", then ".json".
std::string fileName(Date date);

// Writes `value` pretty-printed with sorted keys into `folder`, named after `date`, replacing a
// file of that name atomically, then keeps the 500 newest ".json" files. The file, or none when
// nothing was written (a value holding a number that is not finite is not written).
std::optional<std::filesystem::path> write(const nlohmann::json& value, Date date, const std::filesystem::path& folder);

}  // namespace tovu::AgentTrace
