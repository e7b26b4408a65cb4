#pragma once

#include <chrono>
#include <thread>

namespace tovu::testing {

// Waits until `condition` holds, looking every millisecond, or until `limit` has passed; whether
// it held. For an outcome that another thread or process brings about and that nothing signals
// (a flag a server's handler sets, a file another program writes): the limit only tells a slow
// machine from a hang, so it is generous, and a test that passes returns as soon as it holds.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tovu::testing
