#pragma once

#include "TovuPlatform/base/Error.h"

#include <atomic>
#include <memory>

namespace tovu::platform {

// A shared flag that one side sets and the other checks. Copies share the flag; scheduled work
// that carries a token is skipped once it is cancelled, and long work polls isCancelled().
class CancellationToken {
public:
    CancellationToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { cancelled_->store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_->load(std::memory_order_acquire); }
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const;

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// What work that was cancelled reports instead of its result.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

inline void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

}  // namespace tovu::platform
