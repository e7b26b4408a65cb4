/*
 * Settles an error's sentence once, at construction: both public ways in lead to the private
 * constructor, which passes the result of sentence() to the Error base.
 */
#include "TovuCore/Sharing/ShareError.h"

#include "TovuCore/Sharing/ShareSite.h"

namespace tovu {

namespace {

std::string sentence(ShareError::Case errorCase, const std::string& message) {
    switch (errorCase) {
        case ShareError::Case::server:
            // Only this case uses the message; the others have fixed sentences and ignore it.
            return message.empty() ? std::string(ShareSite::host()) + " couldn\u2019t make the link. Try again."
                                   : message;
        case ShareError::Case::signedOut:
            return "Sign in to Tovu to share this note.";
        case ShareError::Case::notOwner:
            return "This link belongs to another account.";
        case ShareError::Case::rateLimited:
            return "Too many links at once. Try again in a minute.";
        case ShareError::Case::dailyLimit:
            return "You\u2019ve made as many links as you can today. Try again tomorrow.";
        case ShareError::Case::paused:
            return "Sharing is paused for today. Try again tomorrow.";
        case ShareError::Case::tooLarge:
            return "This note is larger than a shared link can hold.";
        case ShareError::Case::gone:
            return "This link no longer works, so it can\u2019t be updated. Make a new link instead.";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new case lacks its sentence.
    return message;
}

}  // namespace

// Status 0 and an empty message, so Case::server made this way reads as the fallback sentence with
// the host.
ShareError::ShareError(Case errorCase) : ShareError(errorCase, 0, {}) {}

// The base is initialised before the members, so sentence() reads the message before it is moved
// into message_.
ShareError::ShareError(Case errorCase, int status, std::string message)
    : Error(sentence(errorCase, message)), case_(errorCase), status_(status), message_(std::move(message)) {}

ShareError ShareError::server(int status, std::string message) {
    return ShareError(Case::server, status, std::move(message));
}

}  // namespace tovu
