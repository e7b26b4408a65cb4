/*
 * Reuses a held token or lets one thread renew it for all. That thread publishes a future, runs
 * the callback unlocked and passes on its result or exception. The callback must call keep itself,
 * and must not call token, which would wait on itself.
 */
#include "TovuCore/Account/TokenRenewal.h"

namespace tovu {

std::string TokenRenewal::token(bool forceRefresh, Date now, const std::function<std::string()>& renew,
                                bool& ranRenewal) {
    ranRenewal = false;
    std::shared_future<std::string> running;
    std::promise<std::string> promise;
    {
        std::lock_guard guard(lock_);
        // Exactly 120 seconds left counts as stale; 121 is reused, even while a forced renewal
        // runs.
        if (!forceRefresh && held_ && held_->expiresAt.unixSeconds() - now.unixSeconds() > freshnessMargin) {
            return held_->value;
        }
        if (inFlight_) {
            running = *inFlight_;
        } else {
            inFlight_ = promise.get_future().share();
            ranRenewal = true;
        }
    }
    if (!ranRenewal) {
        return running.get();
    }
    try {
        promise.set_value(renew());
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
    {
        // Cleared only after the outcome is set, so a late joiner finds a finished future.
        std::lock_guard guard(lock_);
        running = *inFlight_;
        inFlight_.reset();
    }
    return running.get();
}

void TokenRenewal::keep(std::string token, Date expiresAt) {
    std::lock_guard guard(lock_);
    held_ = Held{std::move(token), expiresAt};
}

void TokenRenewal::discard() {
    std::lock_guard guard(lock_);
    held_.reset();
}

}  // namespace tovu
