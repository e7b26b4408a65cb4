/*
 * A mutex and a flag keep loads and exit apart: the exit handler waits for a running load, then
 * turns later ones away.
 */
#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <cstdlib>
#include <mutex>

namespace tovu::platform {
namespace {

std::mutex& loadingLock() {
    static std::mutex lock;
    return lock;
}
bool exiting = false;  // guarded by loadingLock()
[[maybe_unused]] const int exitHandler = std::atexit([] {
    const std::lock_guard guard(loadingLock());
    exiting = true;
});

}  // namespace

bool loadUnlessExiting(const std::function<void()>& load) {
    const std::lock_guard guard(loadingLock());
    if (exiting) return false;
    // Runs under a non-recursive lock, so `load` must not call loadUnlessExiting itself.
    load();
    return true;
}

}  // namespace tovu::platform
