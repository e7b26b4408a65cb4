#pragma once

#include "TovuPlatform/process/ProcessRunner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Turns the plug-in kit that ships with the application into a plug-in that outside agent programs
// (Claude Code, Codex CLI) install, under the outside-agent state folder (OutsideAgentProcess):
//   bin/tovu           link to the helper program; the MCP server command ("bin/tovu mcp")
//   plugin/            the prepared marketplace: a copy of the kit, "tovu/.mcp.json" naming the
//                      link, both manifests stamped with the version
//   upload/Tovu.zip    on request, the prepared plug-in zipped for uploading as one file
//
// Contract:
// - The version is the Claude Code manifest's "version" ("0.0.0" when it has none), "+", and the
//   first 4 bytes (hex) of a SHA-256 over the kit's regular files (relative path then bytes, in
//   path order, ".DS_Store" left out) and the link's path: it names the kit's content and the
//   user's state folder.
// - The link is replaced as one step (a new link under a temporary name renamed over it), so an
//   outside agent starting meanwhile always finds a helper; it is rewritten only when it points
//   elsewhere. The marketplace folder is built in a staging folder and exchanged with the old one
//   in one step (renameat2 RENAME_EXCHANGE): a process killed at any point leaves "plugin" whole,
//   old or new. The old tree is removed without following links.
// - A failed preparation or archive removes its own staging folder and temporary archive, never
//   another call's. Every failure is a FileError, a JSON parse error, a std::system_error of a
//   command that cannot start, or a Failure.
// - Commands run through `run`; the standard runner gives each 120 s (then SIGTERM, SIGKILL 5 s
//   later) and keeps 16 MiB of its output. A command that did not finish is a Failure whose
//   description is "<command> did not finish.".
// - The value is immutable; calls may run on several threads at once (the last replacement wins).
//
// Host commands (AgentPluginHosts.cpp): each outside program is found only at its fixed candidate
// locations (never through the shell's search path) and driven through its "plugin" command line;
// the commands of one operation run one after another. A listing that fails, does not parse or
// lacks the plug-in is notInstalled, never an error. A command that must succeed and exits non-zero
// (or does not finish) is a Failure naming the whole command line ("claude plugin install
// tovu@tovu"); the commands whose outcome is ignored never fail the operation.
class AgentPluginInstaller {
public:
    static constexpr const char* pluginName = "tovu";
    static constexpr const char* marketplaceName = "tovu";
    static constexpr const char* pluginID = "tovu@tovu";

    // An installer check that failed: the command (or missing program) and what it printed.
    class Failure : public std::runtime_error {
    public:
        Failure(std::string command, std::string output);
        const std::string& command() const { return command_; }
        const std::string& output() const { return output_; }
        // The output's last three non-empty lines, or "<command> did not finish." without any.
        std::string description() const;
        friend bool operator==(const Failure& a, const Failure& b) {
            return a.command_ == b.command_ && a.output_ == b.output_;
        }

    private:
        std::string command_;
        std::string output_;
    };

    enum class Host { claude, codex };
    static constexpr Host allHosts[] = {Host::claude, Host::codex};
    static std::string_view hostID(Host host) { return host == Host::claude ? "claude" : "codex"; }
    // Where the host's executable is looked for, in order.
    static std::vector<std::filesystem::path> candidates(Host host, const std::filesystem::path& home);

    // The plug-in's state in one host.
    struct Status {
        enum class Kind { installed, outdated, unavailable, notInstalled };
        Kind kind = Kind::notInstalled;
        std::string version;  // installed: the current version; outdated: the listed one

        static Status installed(std::string version) { return {Kind::installed, std::move(version)}; }
        static Status outdated(std::string installed) { return {Kind::outdated, std::move(installed)}; }
        static Status unavailable() { return {Kind::unavailable, {}}; }
        static Status notInstalled() { return {Kind::notInstalled, {}}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    using Runner =
        std::function<platform::ProcessResult(const std::filesystem::path&, const std::vector<std::string>&)>;

    AgentPluginInstaller(const std::filesystem::path& kitURL, std::filesystem::path helperURL,
                         const std::filesystem::path& baseURL, std::filesystem::path home, Runner run);

    // An installation under `prefix`: the kit in share/tovu/AgentPlugin, the helper in
    // libexec/tovu/tovu; the user's standard state folder and home; the standard runner.
    static AgentPluginInstaller forApp(const std::filesystem::path& prefix);
    // forApp of the prefix two folders above the running executable.
    static AgentPluginInstaller forRunningApp();

    // The standard runner: PATH is the executable's folder, ~/.local/bin, /opt/homebrew/bin,
    // /usr/local/bin, /usr/bin, /bin, /usr/sbin, /sbin and then this process's PATH.
    static platform::ProcessResult runProcess(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments);

    const std::filesystem::path& kitURL() const { return kitURL_; }
    const std::filesystem::path& helperURL() const { return helperURL_; }
    const std::filesystem::path& baseURL() const { return baseURL_; }
    const std::filesystem::path& home() const { return home_; }
    const Runner& run() const { return run_; }

    std::filesystem::path linkURL() const { return baseURL_ / "bin" / "tovu"; }
    std::filesystem::path marketplaceURL() const { return baseURL_ / "plugin"; }
    std::filesystem::path uploadArchiveURL() const { return baseURL_ / "upload" / "Tovu.zip"; }

    bool isAvailableInThisBuild() const;
    std::string currentVersion() const;
    // Rebuilds the marketplace from the kit and points the link at the helper; returns the version.
    std::string prepare() const;
    // Re-points a link that names no working helper at this one; never fails.
    void repairLinkIfInstalled() const;
    std::filesystem::path makeUploadArchive() const;

    // The first candidate that is an executable file.
    std::optional<std::filesystem::path> commandLine(Host host) const;
    Status status(Host host) const;
    void install(Host host) const;
    void remove(Host host) const;
    // The version a host's "plugin list --json" output lists for the plug-in ("" when the entry has
    // no text version); none when the output does not list it.
    static std::optional<std::string> installedVersion(std::string_view output, Host host);

private:
    // Runs a command that must succeed.
    void check(const std::filesystem::path& executable, const std::vector<std::string>& arguments) const;
    // Runs a command whose outcome does not matter.
    void runIgnoring(const std::filesystem::path& executable, const std::vector<std::string>& arguments) const;

    std::filesystem::path kitURL_;
    std::filesystem::path helperURL_;
    std::filesystem::path baseURL_;
    std::filesystem::path home_;
    Runner run_;
};

}  // namespace tovu
