#include "PluginKitFixture.h"

#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

namespace tovu::testing {

namespace fs = std::filesystem;

// A single quote can't be escaped inside single quotes, so it closes them, adds \' and reopens:
// it's becomes 'it'\''s'.
std::string shellQuoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

std::string shellOutput(const std::string& command) {
    CommandOutput out = runCommand(command);
    EXPECT_TRUE(out.succeeded) << command << "\n" << out.output;
    return out.output;
}

PluginKitSetup::PluginKitSetup() {
    fs::create_directories(kit);
    fs::create_directories(home);
    fs::copy(sourceRoot() / "packages/TovuCore/Tests/AgentBridge/Fixtures/agent-plugin-kit", kit,
             fs::copy_options::recursive);
    // The helpers only need to be executable and succeed, so each is a script that exits with 0.
    for (const fs::path& program : {helper, otherHelper}) {
        writeFile(program, "#!/bin/sh\nexit 0\n");
        fs::permissions(program, fs::perms::owner_all);
    }
}

AgentPluginInstaller PluginKitSetup::installer(const fs::path& withHelper, const fs::path& withKit,
                                               AgentPluginInstaller::Runner run) const {
    return AgentPluginInstaller(withKit, withHelper, base, home, std::move(run));
}

}  // namespace tovu::testing
