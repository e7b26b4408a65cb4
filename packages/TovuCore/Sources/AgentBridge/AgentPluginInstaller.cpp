/*
 * Builds the plug-in folder that hosts install from, along with the link through which they start
 * the helper. prepare() points the link at the helper, copies the kit to a staging folder, writes
 * the server configuration and version into the copy, and swaps it into place. currentVersion()
 * derives that version from the kit's contents, so a changed kit shows up as outdated in a host.
 * makeUploadArchive() zips the prepared plug-in, so it prepares first. New links, folders and
 * archives are made under temporary names and then renamed, which keeps the previous one in place
 * if a step fails.
 */
#include "TovuCore/AgentBridge/AgentPluginInstaller.h"

#include "TovuCore/AgentBridge/OutsideAgentProcess.h"
#include "TovuCore/AgentBridge/StandardizedPath.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace tovu {

namespace fs = std::filesystem;
using platform::FileError;

namespace {

// Gives the target as it is stored in the link, even if nothing exists there, and none when the
// path is missing or not a link.
std::optional<std::string> linkTarget(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error) {
        return std::nullopt;
    }
    return target.string();
}

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A new link under a temporary name in the same folder, renamed over the old one, so that the name
// always resolves to a helper.
void pointLink(const fs::path& link, const fs::path& target) {
    // The temporary name sits in the same folder because rename() cannot cross file systems.
    // symlink() refuses a name that exists, so the old link cannot be overwritten directly.
    fs::path temporary =
        link.parent_path() / ("." + link.filename().string() + "-" + platform::Uuid::random().uuidString());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        throw FileError::fromErrno(errno, "create the link", temporary);
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        // The error is kept because unlink() may change errno.
        int error = errno;
        ::unlink(temporary.c_str());
        throw FileError::fromErrno(error, "replace the link", link);
    }
}

// The JSON form the prepared files are written in: indented, sorted keys, slashes as they are.
std::string prettyJSON(const nlohmann::json& value) { return value.dump(2) + "\n"; }

// Errors are dropped, since this also runs while another exception is being handled and must not
// replace it.
void removeTree(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);  // removes links, never what they point at
}

void removeDSStores(const fs::path& root) {
    std::error_code error;
    // Paths are gathered first and removed later, so the tree does not change under the iterator.
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == ".DS_Store") {
            found.push_back(it->path());
        }
    }
    for (const fs::path& path : found) {
        removeTree(path);
    }
}

// Puts `staging` where `destination` is, in one step; the old tree goes afterwards.
void replaceFolder(const fs::path& staging, const fs::path& destination) {
    // This succeeds only when there is no destination yet; EEXIST leads to the exchange below.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EEXIST) {
        throw FileError::fromErrno(errno, "move the prepared plug-in", destination);
    }
    // Both names exist throughout the exchange, so a host reading the destination finds either the
    // old tree or the new one.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0) {
        throw FileError::fromErrno(errno, "replace the prepared plug-in", destination);
    }
    removeTree(staging);  // now the old marketplace
}

}  // namespace

// The base class is initialised before the members, so the message is built before the strings are
// moved from.
AgentPluginInstaller::Failure::Failure(std::string command, std::string output)
    : std::runtime_error(command + ": " + output), command_(std::move(command)), output_(std::move(output)) {}

// Keeps the last three non-empty lines of the output: "a\n\nb\nc\nd" gives b, c and d.
std::string AgentPluginInstaller::Failure::description() const {
    std::vector<std::string_view> lines;
    std::string_view rest(output_);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty()) {
            lines.push_back(line);
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (lines.empty()) {
        return command_ + " did not finish.";
    }
    std::string text;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
        if (!text.empty()) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

AgentPluginInstaller::AgentPluginInstaller(const fs::path& kitURL, fs::path helperURL, const fs::path& baseURL,
                                           fs::path home, Runner run)
    : kitURL_(standardizedPath(kitURL)),
      helperURL_(std::move(helperURL)),
      baseURL_(standardizedPath(baseURL)),
      home_(std::move(home)),
      run_(std::move(run)) {}

// The kit and the helper are found by a fixed layout under the prefix. For an executable at
// /usr/bin/x, forRunningApp() passes /usr, which makes the helper /usr/libexec/tovu/tovu.
AgentPluginInstaller AgentPluginInstaller::forApp(const fs::path& prefix) {
    return AgentPluginInstaller(prefix / "share/tovu/AgentPlugin", prefix / "libexec/tovu/tovu",
                                OutsideAgentProcess::standard().baseURL(), platform::homeDirectory(), &runProcess);
}

AgentPluginInstaller AgentPluginInstaller::forRunningApp() {
    return forApp(fs::path(platform::ProcessInfo::executablePath()).parent_path().parent_path());
}

platform::ProcessResult AgentPluginInstaller::runProcess(const fs::path& executable,
                                                         const std::vector<std::string>& arguments) {
    // PATH is searched in order, so programs beside the executable come first, then the fixed
    // folders, and the inherited PATH last.
    std::string path = executable.parent_path().string();
    for (const std::string& folder :
         {(platform::homeDirectory() / ".local/bin").string(), std::string("/opt/homebrew/bin"),
          std::string("/usr/local/bin"), std::string("/usr/bin"), std::string("/bin"), std::string("/usr/sbin"),
          std::string("/sbin")}) {
        path += ":" + folder;
    }
    if (const char* previous = std::getenv("PATH")) {
        path += std::string(":") + previous;
    }
    platform::ProcessRunOptions options;
    options.environment["PATH"] = path;
    return platform::runProcess(executable, arguments, options);
}

bool AgentPluginInstaller::isAvailableInThisBuild() const {
    std::error_code error;
    return isExecutableFile(helperURL_) &&
           fs::symlink_status(kitURL_ / pluginName, error).type() != fs::file_type::not_found;
}

// The result is the kit's version, a plus sign and the first eight hex digits of a SHA-256, for
// example "0.0.0+" and the digits when the manifest gives no version. An unreadable manifest is
// tolerated at this point, but a kit file that cannot be read for the hash throws.
std::string AgentPluginInstaller::currentVersion() const {
    std::string kitVersion = "0.0.0";
    try {
        nlohmann::json manifest =
            nlohmann::json::parse(platform::readFile(kitURL_ / "tovu/.claude-plugin/plugin.json"));
        if (manifest.is_object() && manifest.contains("version") && manifest["version"].is_string()) {
            kitVersion = manifest["version"].get<std::string>();
        }
    } catch (const std::exception&) {
    }

    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(kitURL_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::regular && it->path().filename() != ".DS_Store") {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified, so without sorting the same kit could give different hashes.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    platform::Sha256Stream hash;
    const std::size_t rootLength = kitURL_.native().size();
    for (const fs::path& file : files) {
        // Only the path below the kit is hashed, so moving the kit keeps the version while
        // renaming a file in it changes it. With the kit at /a/kit, /a/kit/x.json counts as
        // "/x.json".
        hash.update(std::string_view(file.native()).substr(rootLength));
        hash.update(platform::readFile(file));
    }
    // The link's path is written into the prepared configuration, so a different path has to give
    // a different version.
    hash.update(linkURL().native());
    return kitVersion + "+" + hash.finishHex().substr(0, 8);
}

std::string AgentPluginInstaller::prepare() const {
    platform::createDirectories(linkURL().parent_path(), 0700);
    // A missing link yields none, which is unequal to any path, so the first run creates it.
    if (linkTarget(linkURL()) != helperURL_.string()) {
        pointLink(linkURL(), helperURL_);
    }
    std::string version = currentVersion();

    // replaceFolder() works by renaming, which needs one file system, so the copy is staged under
    // the base folder.
    const fs::path staging = baseURL_ / ("plugin-" + platform::Uuid::random().uuidString());
    try {
        std::error_code error;
        fs::copy(kitURL_, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            throw FileError::fromErrno(error.value(), "copy the plug-in kit", staging);
        }
        removeDSStores(staging);

        // The command is the link and not the helper itself, so a helper that moves needs only a
        // new link, and this file stays valid.
        nlohmann::json server = {{"mcpServers", {{"tovu", {{"command", linkURL().string()}, {"args", {"mcp"}}}}}}};
        platform::writeFileAtomically(staging / "tovu/.mcp.json", prettyJSON(server));
        for (const char* manifestPath : {"tovu/.claude-plugin/plugin.json", "tovu/.codex-plugin/plugin.json"}) {
            const fs::path manifestFile = staging / manifestPath;
            // Unlike in currentVersion(), a manifest that is missing or does not parse ends the
            // preparation.
            nlohmann::json manifest = nlohmann::json::parse(platform::readFile(manifestFile));
            if (manifest.is_object()) {
                // Both manifests carry the computed version, which status() later compares with
                // the one the host lists.
                manifest["version"] = version;
                platform::writeFileAtomically(manifestFile, prettyJSON(manifest));
            }
        }
        // Nothing before this touches the existing marketplace, so an earlier failure leaves it
        // usable.
        replaceFolder(staging, marketplaceURL());
    } catch (...) {
        removeTree(staging);
        throw;
    }
    return version;
}

void AgentPluginInstaller::repairLinkIfInstalled() const {
    std::optional<std::string> target = linkTarget(linkURL());
    // Without a link nothing was prepared, so there is nothing to repair. A link to another helper
    // that still runs is left alone, and the link is not moved to a helper that cannot run.
    if (!target || *target == helperURL_.string() || isExecutableFile(*target) || !isExecutableFile(helperURL_)) {
        return;
    }
    try {
        pointLink(linkURL(), helperURL_);
    } catch (const std::exception&) {
    }
}

fs::path AgentPluginInstaller::makeUploadArchive() const {
    prepare();
    const fs::path folder = uploadArchiveURL().parent_path();
    platform::createDirectories(folder, 0700);
    const fs::path temporary = folder / (".Tovu-" + platform::Uuid::random().uuidString() + ".zip");
    const fs::path plugin = marketplaceURL() / pluginName;

    // With -C the entries are named relative to the plug-in folder, so its contents sit at the
    // root of the archive.
    std::vector<std::string> arguments = {"-c", "--format",         "zip", "--no-xattrs",  "--no-acls", "--no-fflags",
                                          "-f", temporary.string(), "-C",  plugin.string()};
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(plugin, error)) {
        // The iterator also yields names that begin with a dot, such as .mcp.json, which the
        // plug-in needs.
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    arguments.insert(arguments.end(), names.begin(), names.end());

    platform::ProcessResult result;
    try {
        result = run_("/usr/bin/bsdtar", arguments);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (result.status != 0 || result.signaled || result.timedOut) {
        ::unlink(temporary.c_str());
        throw Failure("bsdtar", result.timedOut ? std::string() : result.output);
    }
    try {
        // The earlier archive is replaced only after the new one was written in full.
        platform::replaceItem(temporary, uploadArchiveURL());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return uploadArchiveURL();
}

}  // namespace tovu
