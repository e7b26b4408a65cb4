#include "TovuNetwork/URLLoading/LoadCancellation.h"

namespace tovu::platform {

void LoadCancellation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Waking under the lock keeps the waker's target alive: the load unregisters under it first.
    if (wake_) wake_();
}

bool LoadCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

LoadCancellation::Waker::Waker(LoadCancellation& cancellation, std::function<void()> wake)
    : cancellation_(cancellation) {
    std::lock_guard lock(cancellation_.mutex_);
    cancellation_.wake_ = std::move(wake);
    if (cancellation_.cancelled_) cancellation_.wake_();
}

LoadCancellation::Waker::~Waker() {
    std::lock_guard lock(cancellation_.mutex_);
    cancellation_.wake_ = nullptr;
}

}  // namespace tovu::platform
