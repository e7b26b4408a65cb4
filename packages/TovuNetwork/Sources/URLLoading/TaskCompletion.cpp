#include "TovuNetwork/URLLoading/TaskCompletion.h"

#include "TovuNetwork/URLLoading/URLSession.h"

#include <chrono>

namespace tovu::platform {

void TaskCompletion::complete(const std::optional<URLError>& error) {
    std::lock_guard lock(mutex_);
    error_ = error;
    done_ = true;
    finished_.notify_all();
}

std::optional<URLError> TaskCompletion::wait(URLSessionDataTask& task, const CancellationToken& token) {
    std::unique_lock lock(mutex_);
    bool cancelled = false;
    while (!done_) {
        if (!cancelled && token.isCancelled()) {
            cancelled = true;
            lock.unlock();
            task.cancel();
            lock.lock();
            continue;
        }
        // The token has no way to wake us: it is looked at this often.
        finished_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return error_;
}

}  // namespace tovu::platform
