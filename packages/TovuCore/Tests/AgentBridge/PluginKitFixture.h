#pragma once

#include "TovuCore/AgentBridge/AgentPluginInstaller.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <string>

namespace tovu::testing {

// The path quoted for /bin/sh.
std::string shellQuoted(const std::filesystem::path& path);
// What the shell command printed; fails the test when it did not exit with 0.
std::string shellOutput(const std::string& command);

// A copy of the sample plug-in kit and two helper programs in a folder whose name has a space and
// "é", a state folder, and a home folder with a space and a quote in its name.
struct PluginKitSetup {
    TemporaryDirectory folder;
    std::filesystem::path kit = folder / "app é/kit";
    std::filesystem::path helper = folder / "app é/tovu";
    std::filesystem::path otherHelper = folder / "other app/tovu";
    std::filesystem::path base = folder / "state/agents";
    std::filesystem::path home = folder / "home o'q";

    PluginKitSetup();

    AgentPluginInstaller installer(const std::filesystem::path& withHelper, const std::filesystem::path& withKit,
                                   AgentPluginInstaller::Runner run = &AgentPluginInstaller::runProcess) const;
    AgentPluginInstaller installer() const { return installer(helper, kit); }
};

}  // namespace tovu::testing
