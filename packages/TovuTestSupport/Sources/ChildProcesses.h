#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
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

// Ends the children of a kill test at random moments that stay within reach of how long one takes
// to run to its end on this machine now, however loaded it is, so that some finish and some do
// not: the first child runs to its end and measures the pace; each later one gets SIGKILL at a
// random moment within `reach` times that, and one that ends before its moment measures the pace
// again (so a machine that got faster since still sees most children killed midway).
class RandomKills {
public:
    RandomKills(double reach, std::uint32_t seed) : reach_(reach), random_(seed) {}

    // Waits for `child`, just forked, or kills it at its moment; reaps it and returns its wait
    // status.
    int end(pid_t child);

private:
    double reach_;
    std::mt19937 random_;
    std::optional<std::chrono::steady_clock::duration> pace_;
};

}  // namespace tovu::testing
