#pragma once

#include "TovuPlatform/base/Date.h"

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace tovu {

// A short-lived bearer token held in memory with its expiry, and the one renewal of it that may
// be running. A token is reused while more than 120 seconds of it remain; callers that need a
// new one while a renewal runs wait for that renewal and get its outcome, so at most one runs.
// The lock is held only to read and change these two fields, never while renewing.
class TokenRenewal {
public:
    static constexpr double freshnessMargin = 120;

    // The held token when fresh and not `forceRefresh`; else the running renewal's outcome; else
    // runs `renew` on this thread. `ranRenewal` tells the caller whether it was the one that ran
    // it (joined callers get its outcome, token or exception, unchanged). `renew` keeps the new
    // token itself.
    std::string token(bool forceRefresh, Date now, const std::function<std::string()>& renew, bool& ranRenewal);

    void keep(std::string token, Date expiresAt);
    void discard();

private:
    struct Held {
        std::string value;
        Date expiresAt;
    };
    std::mutex lock_;
    std::optional<Held> held_;
    std::optional<std::shared_future<std::string>> inFlight_;
};

}  // namespace tovu
