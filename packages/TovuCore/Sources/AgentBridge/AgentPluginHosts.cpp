/*
 * Finds a host's command-line tool on disk and runs its plugin commands to list, install and
 * remove the plug-in. commandLine() picks the executable, status() compares the version the host
 * lists with currentVersion(), and install() and remove() change what the host has. Commands whose
 * outcome matters go through check(), which throws Failure; those that may fail without harm to
 * the result go through runIgnoring().
 */
#include "TovuCore/AgentBridge/AgentPluginInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tovu {

namespace fs = std::filesystem;

// The order is the preference: commandLine() takes the first path that is an executable regular
// file, following links.
std::vector<fs::path> AgentPluginInstaller::candidates(Host host, const fs::path& home) {
    if (host == Host::claude) {
        return {home / ".local/bin/claude", home / ".claude/local/claude", "/opt/homebrew/bin/claude",
                "/usr/local/bin/claude"};
    }
    return {"/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex",
            home / "Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex", home / ".local/bin/codex",
            "/opt/homebrew/bin/codex", "/usr/local/bin/codex"};
}

std::optional<fs::path> AgentPluginInstaller::commandLine(Host host) const {
    for (const fs::path& candidate : candidates(host, home_)) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AgentPluginInstaller::installedVersion(std::string_view output, Host host) {
    // Text printed before the JSON is skipped by starting at the first bracket or brace. Anything
    // but white space after the JSON makes the parse fail, and the plug-in then counts as not
    // installed.
    std::size_t start = output.find_first_of("[{");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    nlohmann::json listing = nlohmann::json::parse(output.substr(start), nullptr, /*allow_exceptions=*/false);
    if (listing.is_discarded()) {
        return std::nullopt;
    }
    const nlohmann::json* entries = &listing;
    if (host == Host::codex) {
        if (!listing.is_object() || !listing.contains("installed")) {
            return std::nullopt;
        }
        entries = &listing["installed"];
    }
    if (!entries->is_array()) {
        return std::nullopt;
    }
    for (const nlohmann::json& entry : *entries) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
    }
    const char* idMember = host == Host::claude ? "id" : "pluginId";
    for (const nlohmann::json& entry : *entries) {
        auto id = entry.find(idMember);
        if (id != entry.end() && id->is_string() && *id == pluginID) {
            auto version = entry.find("version");
            // An entry without a version still means installed. The empty string it yields never
            // equals currentVersion(), so status() calls it outdated.
            return version != entry.end() && version->is_string() ? version->get<std::string>() : std::string();
        }
    }
    return std::nullopt;
}

AgentPluginInstaller::Status AgentPluginInstaller::status(Host host) const {
    std::optional<fs::path> executable = commandLine(host);
    if (!executable) {
        return Status::unavailable();
    }
    platform::ProcessResult listed;
    try {
        listed = run_(*executable, {"plugin", "list", "--json"});
    } catch (const std::exception&) {
        return Status::notInstalled();
    }
    if (listed.status != 0 || listed.signaled || listed.timedOut) {
        return Status::notInstalled();
    }
    std::optional<std::string> installed = installedVersion(listed.output, host);
    if (!installed) {
        return Status::notInstalled();
    }
    std::string current;
    try {
        current = currentVersion();
    } catch (const std::exception&) {
        // When the kit cannot be read there is nothing to compare with, so the installed version
        // is taken as current.
        current = *installed;
    }
    return current == *installed ? Status::installed(current) : Status::outdated(*installed);
}

void AgentPluginInstaller::check(const fs::path& executable, const std::vector<std::string>& arguments) const {
    platform::ProcessResult result = run_(executable, arguments);
    if (result.status == 0 && !result.signaled && !result.timedOut) {
        return;
    }
    std::string command = executable.filename().string();
    for (const std::string& argument : arguments) {
        command += " " + argument;
    }
    // The output is left empty after a timeout, which makes Failure::description() say that the
    // command did not finish.
    throw Failure(command, result.timedOut ? std::string() : result.output);
}

void AgentPluginInstaller::runIgnoring(const fs::path& executable, const std::vector<std::string>& arguments) const {
    try {
        run_(executable, arguments);
    } catch (const std::exception&) {
    }
}

void AgentPluginInstaller::install(Host host) const {
    std::optional<fs::path> executable = commandLine(host);
    const std::string id(hostID(host));
    if (!executable) {
        throw Failure(id, id + " is not on this Mac.");
    }
    // The folder must be prepared first, because the marketplace added below is that folder.
    prepare();
    // An outdated plug-in counts as present, and a listing that failed counts as absent. For
    // claude this chooses between update and install; for codex it decides whether the old copy is
    // removed before the add.
    const bool present = status(host).kind != Status::Kind::notInstalled;
    runIgnoring(*executable, {"plugin", "marketplace", "add", marketplaceURL().string()});
    if (host == Host::claude) {
        check(*executable, {"plugin", "marketplace", "update", marketplaceName});
        check(*executable, {"plugin", present ? "update" : "install", pluginID});
    } else {
        if (present) {
            runIgnoring(*executable, {"plugin", "remove", pluginID});
        }
        check(*executable, {"plugin", "add", pluginID});
    }
}

void AgentPluginInstaller::remove(Host host) const {
    std::optional<fs::path> executable = commandLine(host);
    if (!executable) {
        return;
    }
    // The plug-in goes first, and a failure here throws before the marketplace is touched. The
    // prepared folder and the helper link stay on disk.
    check(*executable, {"plugin", host == Host::claude ? "uninstall" : "remove", pluginID});
    runIgnoring(*executable, {"plugin", "marketplace", "remove", marketplaceName});
}

}  // namespace tovu
