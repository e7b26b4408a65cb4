#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The build hands each test several variables; every one of them must arrive, not only the first
// of the list. Run by hand, a test binary sees none of them.
TEST(TestEnvironment, EveryVariableOfTheBuildReachesTheTest) {
    const char* names[] = {"TOVU_SOURCE_DIR", "TOVU_SHARED_DIR", "QT_QPA_PLATFORM"};
    int present = 0;
    for (const char* name : names) present += std::getenv(name) != nullptr ? 1 : 0;
    // The test main sets the Qt platform itself when it is missing, so only the folders tell a run
    // by hand from one under ctest.
    if (!std::getenv("TOVU_SOURCE_DIR") && !std::getenv("TOVU_SHARED_DIR")) {
        GTEST_SKIP() << "Run outside ctest: the build's variables are not set.";
    }
    EXPECT_EQ(present, 3) << "only some of the build's variables reached the test";
}

}  // namespace
