#include "TovuPlatform/process/ChildEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

std::vector<std::string> entriesOf(const ChildEnvironment& environment) {
    std::vector<std::string> entries;
    for (char* const* entry = environment.envp(); *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::size_t countStartingWith(const std::vector<std::string>& entries, const std::string& start) {
    std::size_t count = 0;
    for (const auto& entry : entries) count += entry.starts_with(start) ? 1 : 0;
    return count;
}

// Names match whole: a variable whose name only begins with another's stays when that one is set
// or removed, and a set variable appears once, with its new value.
TEST(ChildEnvironment, SetsAndRemovesWholeNamesOverThisProcesssVariables) {
    ::setenv("TOVU_CHILD_ENV_A", "old", 1);
    ::setenv("TOVU_CHILD_ENV_AB", "kept", 1);
    ::setenv("TOVU_CHILD_ENV_GONE", "x", 1);
    ChildEnvironment environment;
    ::unsetenv("TOVU_CHILD_ENV_AB");  // read when it was made, not later
    environment.set("TOVU_CHILD_ENV_A", "new").set("TOVU_CHILD_ENV_NEW", "a=b").remove("TOVU_CHILD_ENV_GONE");
    environment.remove("TOVU_CHILD_ENV");  // a name no variable has whole

    const auto entries = entriesOf(environment);
    EXPECT_EQ(countStartingWith(entries, "TOVU_CHILD_ENV_A="), 1U);
    EXPECT_EQ(entries.at(entries.size() - 2), "TOVU_CHILD_ENV_A=new");
    EXPECT_EQ(entries.back(), "TOVU_CHILD_ENV_NEW=a=b");
    EXPECT_EQ(countStartingWith(entries, "TOVU_CHILD_ENV_AB=kept"), 1U);
    EXPECT_EQ(countStartingWith(entries, "TOVU_CHILD_ENV_GONE="), 0U);
    EXPECT_EQ(countStartingWith(entries, "PATH="), std::getenv("PATH") != nullptr ? 1U : 0U);
    ::unsetenv("TOVU_CHILD_ENV_A");
    ::unsetenv("TOVU_CHILD_ENV_GONE");
}

}  // namespace
}  // namespace tovu::platform
