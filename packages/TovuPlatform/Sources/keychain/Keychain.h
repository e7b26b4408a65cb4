#pragma once

#include "TovuPlatform/base/Error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Generic-password items of the user's keychain, kept by the desktop's Secret Service (through
// libsecret). An item is found by two attributes, "service" and "account"; new items go into the
// default collection with the label given. Nothing here ever prompts: a locked collection is
// reported, not unlocked, and without a Secret Service on the session bus every call fails with
// `notAvailable` rather than falling back to a file.
//
// Results are the keychain's status numbers, so callers that test for "not found" or "duplicate"
// read the same values on every system. Calls block on the calling thread (D-Bus round trips).
namespace tovu::platform {

namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t ioError = -36;
inline constexpr std::int32_t notAvailable = -25291;  // no Secret Service reachable
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;  // the collection is locked
inline constexpr std::int32_t internalComponent = -26276;
}  // namespace KeychainStatus

// The system's sentence for a status, when it has one.
std::optional<std::string> keychainStatusMessage(std::int32_t status);

// A keychain call ended with a status its caller does not handle. The message is "Keychain access
// failed: " followed by the status's sentence, or "OSStatus " and the number when there is none.
class KeychainError : public Error {
public:
    enum class Code { unexpectedStatus };

    explicit KeychainError(std::int32_t status);
    Code code() const noexcept { return Code::unexpectedStatus; }
    std::int32_t status() const noexcept { return status_; }

private:
    std::int32_t status_;
};

struct KeychainReadResult {
    std::int32_t status = KeychainStatus::success;
    // Set when the call returned the item's secret, possibly empty.
    std::optional<std::vector<std::uint8_t>> data;
};

// The Secret Service's generic-password items of one service name.
class SecretServiceKeychain {
public:
    explicit SecretServiceKeychain(std::string service) : service_(std::move(service)) {}

    const std::string& service() const noexcept { return service_; }

    // The secret of the item named `account`.
    KeychainReadResult read(std::string_view account) const;
    // A new item; `duplicateItem` when one of that name exists.
    std::int32_t add(std::string_view account, std::span<const std::uint8_t> data, std::string_view label) const;
    // Replaces only the secret: the item keeps its label and place.
    std::int32_t update(std::string_view account, std::span<const std::uint8_t> data) const;
    // Removes every item of that name.
    std::int32_t remove(std::string_view account) const;

private:
    std::string service_;
};

}  // namespace tovu::platform
