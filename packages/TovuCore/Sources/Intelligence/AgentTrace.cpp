/*
 * Stores a trace as one JSON file named after its date and then deletes the files that sort first
 * until 500 remain. Nothing here checks the switch before writing, so callers ask isEnabled
 * themselves. Failures while writing end in the log and an empty result, not in an exception.
 */
#include "TovuCore/Intelligence/AgentTrace.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tovu {

using platform::publicValue;

namespace {

constexpr std::size_t keptTraces = 500;

// Looks through nested arrays and objects. The check is needed because the JSON library writes NaN
// and infinity as null without reporting an error.
bool allFinite(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        return std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return allFinite(item); });
    }
    return true;
}

void trim(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.ends_with(".json")) {
            names.push_back(std::move(name));
        }
    }
    // After a listing error the names may be incomplete, so nothing is deleted.
    if (error || names.size() <= keptTraces) {
        return;
    }
    // Sorting by name is sorting by age, because the names begin with a timestamp of fixed layout.
    // Other ".json" files in the folder are counted and sorted along with them.
    std::sort(names.begin(), names.end());
    // With 502 names, indexes 0 and 1 are removed. A file that cannot be removed is passed over.
    for (std::size_t i = 0; i + keptTraces < names.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(folder / names[i], ignored);
    }
}

}  // namespace

bool AgentTrace::isEnabled() {
    if (platform::UserDefaults::standard().boolValue(enabledKey)) {
        return true;
    }
    const char* environment = std::getenv("TOVU_AGENT_TRACE");
    // Only the exact value "1" counts. It turns traces on even when the stored setting is false.
    return environment != nullptr && std::string_view(environment) == "1";
}

void AgentTrace::recordByDefaultInDevelopment() {
    platform::UserDefaults::standard().registerDefaults(nlohmann::json{{std::string(enabledKey), true}});
}

std::filesystem::path AgentTrace::directoryURL() {
    return platform::applicationSupportDirectory() / "Tovu" / "AgentTraces";
}

std::filesystem::path AgentTrace::taskDirectoryURL() { return directoryURL().parent_path() / "TaskTraces"; }

// Dates that format to the same millisecond share a name, so in one folder the later write
// replaces the earlier.
std::string AgentTrace::fileName(Date date) {
    std::string name = platform::iso8601String(date, 3);
    std::replace(name.begin(), name.end(), ':', '-');
    return name + ".json";
}

std::optional<std::filesystem::path> AgentTrace::write(const nlohmann::json& value, Date date,
                                                       const std::filesystem::path& folder) {
    const auto file = folder / fileName(date);
    try {
        if (!allFinite(value)) {
            throw std::invalid_argument("a number in the trace is not finite");
        }
        platform::createDirectories(folder, 0700);
        // The dump throws on text that is not valid UTF-8. It finishes before the file is touched,
        // so such a value leaves no partial trace.
        platform::writeFileAtomically(file, value.dump(2), 0600);
    } catch (const std::exception& error) {
        TovuLog::llm().error("Agent trace not written: {}", publicValue(std::string(error.what())));
        return std::nullopt;
    }
    trim(folder);
    TovuLog::llm().info("Agent trace written: {}", publicValue(file.filename().string()));
    return file;
}

}  // namespace tovu
