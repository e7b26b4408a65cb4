#include "TovuPlatform/log/LogStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The network guard looks this symbol up to learn that it runs inside a test runner, the way
// the platform finds its test-case class by name. A const object is local to its file unless
// declared extern, and then the lookup would find nothing.
extern "C" {
[[gnu::used]] extern const bool tovu_test_runner_present = true;
}

int main(int argc, char** argv) {
    // Windows are drawn off screen unless the caller chose a platform, so a test binary run by
    // hand behaves as it does under ctest.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    tovu::platform::LogStore::shared().quietStderrUnlessAsked();
    return RUN_ALL_TESTS();
}
