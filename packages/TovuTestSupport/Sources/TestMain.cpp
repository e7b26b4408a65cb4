#include "TovuPlatform/log/LogStore.h"

#include <gtest/gtest.h>

// The network guard looks this symbol up to learn that it runs inside a test runner, the way
// the platform finds its test-case class by name. A const object is local to its file unless
// declared extern, and then the lookup would find nothing.
extern "C" {
[[gnu::used]] extern const bool tovu_test_runner_present = true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tovu::platform::LogStore::shared().quietStderrUnlessAsked();
    return RUN_ALL_TESTS();
}
