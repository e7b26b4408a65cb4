#pragma once

#include "TovuCore/Account/AccountStore.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tovu {

// The account session's failures; what() is the sentence the user sees (empty for `cancelled`).
class TovuAccountError : public Error {
public:
    enum class Case {
        server,
        signedOut,
        wrongCode,
        codeExpired,
        codeRecentlySent,
        invalidEmail,
        signInExpired,
        appleRejected,
        cancelled,
        rateLimited,
        offline,
        keychain,
    };

    explicit TovuAccountError(Case errorCase, std::string serverMessage = {});
    // The service's own message; "Something went wrong. Try again." when it is empty.
    static TovuAccountError server(std::string message) { return TovuAccountError(Case::server, std::move(message)); }

    Case errorCase() const noexcept { return case_; }
    // `server` only.
    const std::string& serverMessage() const noexcept { return serverMessage_; }

    friend bool operator==(const TovuAccountError& a, const TovuAccountError& b) {
        return a.case_ == b.case_ && (a.case_ != Case::server || a.serverMessage_ == b.serverMessage_);
    }

private:
    Case case_;
    std::string serverMessage_;
};

// One signed-in device of the account. Times are milliseconds since 1970.
struct TovuAccountDevice {
    std::string id;
    std::string deviceName;
    std::string platform;
    double createdAt = 0;
    double lastUsedAt = 0;
    bool current = false;

    Date lastUsed() const { return Date::fromUnix(lastUsedAt / 1000); }

    friend bool operator==(const TovuAccountDevice&, const TovuAccountDevice&) = default;
};

// All six keys required, of their own types.
void from_json(const nlohmann::json& json, TovuAccountDevice& device);

struct TovuAccountDetails {
    TovuAccountProfile profile;
    std::vector<TovuAccountDevice> devices;

    friend bool operator==(const TovuAccountDetails&, const TovuAccountDetails&) = default;
};

}  // namespace tovu
