#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::testing {

struct ChildEnd {
    int exitStatus = -1;  // when it exited
    int signal = 0;       // when a signal ended it
};

// Runs one test of this program in a child process, with TOVU_TEST_CHILD set, the extra
// environment, and core dumps off. Such tests do what only a fresh process can (crash, read an
// environment variable once) and skip themselves in an ordinary run. The child is a fresh start of
// the program (fork, then only exec), so a test with threads of its own may call it.
ChildEnd runTestInChild(std::string_view testName,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});

// Whether this process is such a child.
bool isTestChild();

}  // namespace tovu::testing
