#pragma once

#include "TovuCore/Account/TokenRenewal.h"
#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::platform {
class URLSession;
class UserDefaults;
}  // namespace tovu::platform

namespace tovu {

// The service does not know the key this device presented.
class TovuServiceError : public Error {
public:
    enum class Case { unknownDevice };
    TovuServiceError() : Error("The Tovu service does not know this device.") {}
    Case errorCase() const noexcept { return Case::unknownDevice; }
};

// The platform's device attestation, through which the device session proves this device.
// Calls block; failures are thrown.
class AppAttesting {
public:
    virtual ~AppAttesting() = default;
    virtual bool isSupported() const = 0;
    // A new key's identifier.
    virtual std::string generateKey() = 0;
    virtual std::vector<std::uint8_t> attestKey(const std::string& keyID,
                                                const std::array<std::uint8_t, 32>& clientDataHash) = 0;
    virtual std::vector<std::uint8_t> generateAssertion(const std::string& keyID,
                                                        const std::array<std::uint8_t, 32>& clientDataHash) = 0;
    // Whether the failure says the key is gone or unusable; false for everything else.
    virtual bool isInvalidKeyError(const std::exception_ptr& error) const = 0;
};

// This system has no device attestation: hosted access needs the account.
class UnsupportedAppAttest final : public AppAttesting {
public:
    bool isSupported() const override { return false; }
    std::string generateKey() override;
    std::vector<std::uint8_t> attestKey(const std::string&, const std::array<std::uint8_t, 32>&) override;
    std::vector<std::uint8_t> generateAssertion(const std::string&, const std::array<std::uint8_t, 32>&) override;
    bool isInvalidKeyError(const std::exception_ptr&) const override { return false; }
};

// A bearer token for the hosted model service without an account: the device registers an
// attested key once ("devices/attest") and then proves itself with an assertion over a fresh
// challenge for each token ("devices/session"). The token lives in memory; the registered key's
// id is remembered in the user defaults. At most one sign-in runs at a time.
class TovuDeviceSession final : public TovuServiceTokenSource {
public:
    static constexpr std::string_view keyIDDefaultsKey = "tovuServiceAppAttestKeyID";
    using Clock = std::function<Date()>;

    TovuDeviceSession(std::shared_ptr<AppAttesting> attest, platform::UserDefaults& defaults,
                      std::shared_ptr<platform::URLSession> session, std::string baseURL, Clock now = &Date::now);

    bool isSupported() const override { return attest_->isSupported(); }
    bool hasRegisteredKey() const;

    // The caller that runs a sign-in gets transport failures (URLError) and LLMError other than
    // `unauthorized` unchanged and `LLMError::serviceRefused` for everything else; callers that
    // joined it get its error unchanged. A failure never drops a held token.
    std::string accessToken(bool forceRefresh) override;

    // SHA-256 of the challenge's bytes exactly as received.
    static std::array<std::uint8_t, 32> hash(const std::string& challenge);

private:
    std::string signIn();
    std::string registerDevice();
    std::string renew(const std::string& keyID);
    std::string fetchChallenge();
    std::string send(const std::string& path, const nlohmann::json& body);
    std::string keep(const std::string& token, double expiresAt);

    std::shared_ptr<AppAttesting> attest_;
    platform::UserDefaults& defaults_;
    std::shared_ptr<platform::URLSession> session_;
    std::string baseURL_;
    Clock now_;
    TokenRenewal renewal_;
};

}  // namespace tovu
