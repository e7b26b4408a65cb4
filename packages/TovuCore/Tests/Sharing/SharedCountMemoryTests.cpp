/*
 * Checks a count remembered per vault in a user defaults suite, so a number can be shown before
 * the live one has loaded. The fixture points XDG_CONFIG_HOME into a temporary directory, and
 * tests look at the stored map through a second handle from defaults(), apart from the memory
 * under test. The last test has two processes write to the same suite at once.
 */
#include "TovuCore/Sharing/SharedCountMemory.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
constexpr const char* suite = "app.tovu.shared";

class SharedCounts : public ::testing::Test {
protected:
    SharedCounts() : environment({{"XDG_CONFIG_HOME", (directory / "config").string()}}) {
        fs::create_directories(vault);
    }
    std::unique_ptr<platform::UserDefaults> defaults() const { return platform::UserDefaults::suite(suite); }

    // The order of these members matters: the environment takes its path from the directory, and
    // it must be in place before the memory names its suite.
    testing::TemporaryDirectory directory;
    testing::ScopedEnvironment environment;
    fs::path vault = directory / "Vault";
    SharedCountMemory memory{std::string(suite)};
};

TEST_F(SharedCounts, ShowsTheLastLoadedCountUntilTheLiveOneLoads) {
    EXPECT_FALSE(memory.count(vault));
    // Nothing is remembered yet, so the number passed in is shown although it isn't loaded. The
    // loaded 4 is then remembered and wins over the unloaded 0 that follows.
    EXPECT_EQ(memory.shown(3, false, vault), 3);
    EXPECT_EQ(memory.shown(4, true, vault), 4);
    EXPECT_EQ(memory.shown(0, false, vault), 4);
    // Two spellings of one vault share the entry.
    EXPECT_EQ(memory.count(directory / "Vault/../Vault/."), 4);
    EXPECT_EQ(defaults()->object(SharedCountMemory::defaultsKey),
              (nlohmann::json{{fs::path(directory / "Vault").lexically_normal().string(), 4}}));
}

TEST_F(SharedCounts, RememberingTheStoredCountWritesNothing) {
    memory.remember(2, vault);
    const auto file = defaults()->filePath();
    // An unchanged modification time stands for no write. The 5 further down shows that a
    // different value does get stored.
    const auto written = fs::last_write_time(file);
    memory.remember(2, vault);
    EXPECT_EQ(fs::last_write_time(file), written);
    memory.remember(5, vault);
    EXPECT_EQ(memory.count(vault), 5);
}

TEST_F(SharedCounts, AMapWithAnythingButIntegersReadsAsNoCounts) {
    // One bad value spoils the whole map: "/other" holds a proper 1 beside the text "2" and still
    // reads as no count. The next remember starts a fresh map, so "/other" is gone afterwards
    // instead of being merged in.
    for (const auto& stored : {nlohmann::json{{"/other", 1}, {"/bad", "2"}}, nlohmann::json{{"/other", 1.5}},
                               nlohmann::json::array({1}), nlohmann::json("text")}) {
        SCOPED_TRACE(stored.dump());
        defaults()->set(SharedCountMemory::defaultsKey, stored);
        EXPECT_FALSE(memory.count("/other"));
        memory.remember(7, vault);
        EXPECT_EQ(defaults()->object(SharedCountMemory::defaultsKey),
                  (nlohmann::json{{fs::path(vault).lexically_normal().string(), 7}}));
    }
}

TEST_F(SharedCounts, ASuiteThatCannotOpenFallsBackToTheStandardDefaults) {
    // The standard defaults are made once per process; elsewhere they are not this test's to write.
    if (!platform::UserDefaults::standard().filePath().string().starts_with(directory.path().string())) {
        GTEST_SKIP() << "the standard defaults of this process live elsewhere";
    }
    // This suite name can't be opened, so the count lands in the standard defaults, where a memory
    // made without a suite finds it and the fixture's own suite doesn't.
    const SharedCountMemory unusable(std::string("../escape"));
    const SharedCountMemory standard;
    unusable.remember(9, vault);
    EXPECT_EQ(standard.count(vault), 9);
    EXPECT_FALSE(memory.count(vault));
}

TEST_F(SharedCounts, TwoProcessesRememberingAtOnceKeepBothEntries) {
    constexpr int vaults = 60;
    // Both processes add entries to one stored map. If either wrote back a copy it had read before
    // the other's last write, that entry would be lost and one of the counts below would fail.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < vaults; ++i) memory.remember(i, directory / ("child" + std::to_string(i)));
        // Leaves without running destructors or exit handlers, so the child neither deletes the
        // temporary directory the parent is still using nor goes on to run further tests.
        std::_Exit(0);
    }
    for (int i = 0; i < vaults; ++i) memory.remember(i, directory / ("parent" + std::to_string(i)));
    int status = 0;
    // The child has to be finished before the counts are read, or its last entries might not be
    // written yet.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int i = 0; i < vaults; ++i) {
        EXPECT_EQ(memory.count(directory / ("child" + std::to_string(i))), i);
        EXPECT_EQ(memory.count(directory / ("parent" + std::to_string(i))), i);
    }
}

}  // namespace
}  // namespace tovu
