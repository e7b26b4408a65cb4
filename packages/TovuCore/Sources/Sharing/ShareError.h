#pragma once

#include "TovuPlatform/base/Error.h"

#include <string>

namespace tovu {

// The failures of publishing a note as a link (and the import's unexpected answers), each with the
// sentence the user sees as what(). `server` covers everything no other case does: an unexpected
// HTTP status (0 when the answer was not HTTP), an unreadable answer date, a damaged record; its
// sentence is the service's message, or "<share site> couldn’t make the link. Try again." when
// that is empty. Two `server` errors are equal when status and message are.
class ShareError : public Error {
public:
    enum class Case { server, signedOut, notOwner, rateLimited, dailyLimit, paused, tooLarge, gone };

    explicit ShareError(Case errorCase);
    static ShareError server(int status, std::string message);

    Case errorCase() const noexcept { return case_; }
    // `server` only.
    int status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }
    const char* errorDescription() const noexcept { return what(); }

    friend bool operator==(const ShareError& a, const ShareError& b) {
        return a.case_ == b.case_ && (a.case_ != Case::server || (a.status_ == b.status_ && a.message_ == b.message_));
    }

private:
    ShareError(Case errorCase, int status, std::string message);

    Case case_;
    int status_ = 0;
    std::string message_;
};

}  // namespace tovu
