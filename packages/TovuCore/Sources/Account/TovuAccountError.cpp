/*
 * Turns each account failure into the sentence shown to the user, and decodes the device records
 * of the account service. The sentence is fixed when the error is built, as the text of the base
 * class, while the case stays available for callers to branch on. Decoding is strict: a missing
 * key or a value of another type throws a JSON exception.
 */
#include "TovuCore/Account/TovuAccountError.h"

namespace tovu {

namespace {

std::string description(TovuAccountError::Case errorCase, const std::string& serverMessage) {
    using Case = TovuAccountError::Case;
    switch (errorCase) {
        case Case::server:
            return serverMessage.empty() ? "Something went wrong. Try again." : serverMessage;
        case Case::signedOut:
            return "You've been signed out. Sign in again.";
        case Case::wrongCode:
            return "That code isn't right.";
        case Case::codeExpired:
            return "That code has expired. Ask for a new one.";
        case Case::codeRecentlySent:
            return "A code was just sent. Check your email.";
        case Case::invalidEmail:
            return "That doesn't look like an email address.";
        case Case::signInExpired:
            return "The sign-in took too long. Try again.";
        case Case::appleRejected:
            return "Apple couldn't confirm the sign-in. Try again.";
        case Case::cancelled:
            return "";
        case Case::rateLimited:
            return "Too many tries. Wait a minute and try again.";
        case Case::offline:
            return "Tovu couldn't reach its server. Check your connection.";
        case Case::keychain:
            return "Tovu couldn't save the sign-in on this device.";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "";
}

// Checks the JSON type before converting. A missing key already throws in at(); a present one of
// the wrong type, such as "5" for a number, throws type_error 302 naming the key.
template <typename T>
T typed(const nlohmann::json& json, const char* key, bool (nlohmann::json::*is)() const noexcept) {
    const auto& value = json.at(key);
    if (!(value.*is)()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " has the wrong type", &json);
    }
    return value.get<T>();
}

}  // namespace

// The base is initialised first, so the sentence is built from serverMessage before the last
// initialiser moves it away.
TovuAccountError::TovuAccountError(Case errorCase, std::string serverMessage)
    : Error(description(errorCase, serverMessage)), case_(errorCase), serverMessage_(std::move(serverMessage)) {}

// Fields are filled in order, so a throw leaves the earlier ones already changed. Whole and
// fractional numbers both pass for the times.
void from_json(const nlohmann::json& json, TovuAccountDevice& device) {
    device.id = typed<std::string>(json, "id", &nlohmann::json::is_string);
    device.deviceName = typed<std::string>(json, "deviceName", &nlohmann::json::is_string);
    device.platform = typed<std::string>(json, "platform", &nlohmann::json::is_string);
    device.createdAt = typed<double>(json, "createdAt", &nlohmann::json::is_number);
    device.lastUsedAt = typed<double>(json, "lastUsedAt", &nlohmann::json::is_number);
    device.current = typed<bool>(json, "current", &nlohmann::json::is_boolean);
}

}  // namespace tovu
