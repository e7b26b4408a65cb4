/*
 * Checks how the folder lookups turn environment variables into paths: an absolute value is taken
 * as it stands, while an unset, empty or relative one gives a default. The fixture changes the
 * real environment of the test process, so the tests go through set(), which remembers the old
 * values for TearDown() to put back.
 */
#include "TovuPlatform/paths/StandardPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class StandardPaths : public ::testing::Test {
protected:
    void set(const char* name, const char* value) {
        // The old value is saved on the first call for a name. The fallback test sets HOME twice;
        // saving again would make TearDown() restore "/home/ada".
        if (!saved_.contains(name)) {
            // Copied into a string because getenv's pointer may not outlast a setenv. nullopt
            // means unset, which TearDown() keeps apart from empty.
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(StandardPaths, FolderVariablesWinWhenAbsolute) {
    set("HOME", "/home/ada");
    set("XDG_DATA_HOME", "/data");
    set("XDG_CACHE_HOME", "/cache");
    set("XDG_STATE_HOME", "/state");
    set("XDG_CONFIG_HOME", "/config");
    set("TMPDIR", "/scratch");
    EXPECT_EQ(homeDirectory(), "/home/ada");
    EXPECT_EQ(applicationSupportDirectory(), "/data");
    EXPECT_EQ(cachesDirectory(), "/cache");
    EXPECT_EQ(logsDirectory(), "/state");
    EXPECT_EQ(configDirectory(), "/config");
    EXPECT_EQ(temporaryDirectory(), "/scratch");
}

TEST_F(StandardPaths, UnsetEmptyOrRelativeVariablesFallBackBelowHome) {
    set("HOME", "/home/ada");
    set("XDG_DATA_HOME", nullptr);
    set("XDG_CACHE_HOME", "");
    set("XDG_STATE_HOME", "relative/state");
    set("XDG_CONFIG_HOME", nullptr);
    set("TMPDIR", "tmp");
    EXPECT_EQ(applicationSupportDirectory(), "/home/ada/.local/share");
    EXPECT_EQ(cachesDirectory(), "/home/ada/.cache");
    EXPECT_EQ(logsDirectory(), "/home/ada/.local/state");
    EXPECT_EQ(configDirectory(), "/home/ada/.config");
    // This default does not depend on HOME, unlike the four above.
    EXPECT_EQ(temporaryDirectory(), "/tmp");

    set("HOME", nullptr);
    EXPECT_TRUE(homeDirectory().is_absolute()) << "the password entry's home";
}

TEST_F(StandardPaths, AppGroupContainerIsAFolderOfApplicationSupport) {
    set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(appGroupContainer("Q3XK7PZ2MV.app.tovu"), fs::path("/data/Q3XK7PZ2MV.app.tovu"));
    // The explicit length 3 keeps the NUL inside the view; from the literal alone it would end
    // after "a".
    const std::string_view unusables[] = {"", ".", "..", "a/b", "/abs", std::string_view("a\0b", 3)};
    for (std::string_view unusable : unusables) {
        EXPECT_EQ(appGroupContainer(unusable), std::nullopt) << unusable;
    }
}

}  // namespace
}  // namespace tovu::platform
