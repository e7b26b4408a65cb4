#pragma once

#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// The client half of the share-link service: creates a share from its sealed objects, replaces
// the objects of a share, and revokes one. The service gets sealed bytes, an optional title, the
// SHA-256 of the revoke secret on create and the secret itself on update and revoke; never the key.
//
// Contract:
// - Blocking calls on the caller's thread, through the caller's session, 60 s idle per request and
//   at most `Limits::deadline` seconds for a whole request however steadily its bytes trickle;
//   a cancelled token stops the request within moments as URLError `cancelled`. Transport failures
//   are the session's URLError, passed on unchanged; refusals of the service are ShareError; a
//   token source's own failures (other than "nobody is signed in") pass unchanged.
// - An answer is read only up to `Limits::answerBytes`, counted after decoding and stopped while
//   it streams: a larger one is ShareError `server` (status 0) saying so. An answer that is not
//   the expected JSON is a JsonError whose sentence names what was wanted and what came.
// - Create needs the account: no source, or one that is not supported, is `signedOut` and nothing
//   is sent. After `signedOut` (from the source or a 401 "signed_out") one forced token refresh is
//   tried. Update uses the account when it is supported (token plus "X-Tovu-Revoke-Secret"), else,
//   or once the account is gone, the revoke secret as bearer; revoke always uses the secret.
// - No state between calls; copies may run at once from any thread (the session and the token
//   source must allow that). Nothing is logged: secrets, tokens and titles never leave here but
//   in the requests.
class ShareClient {
public:
    using Digest = std::array<std::uint8_t, 32>;
    using Objects = std::vector<std::vector<std::uint8_t>>;

    struct Created {
        std::string id;
        Date expiresAt;
    };

    struct Limits {
        // The service answers with small JSON records; 4 MiB is far beyond any of them.
        std::size_t answerBytes = 4 * 1024 * 1024;
        // Seconds for a whole request: room for the largest share over a slow line.
        double deadline = 600;
    };

    ShareClient(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                std::shared_ptr<TovuServiceTokenSource> tokens);
    ShareClient(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                std::shared_ptr<TovuServiceTokenSource> tokens, Limits limits);

    Created create(const Objects& sealedObjects, const Digest& revokeHash, const std::optional<std::string>& title,
                   const platform::CancellationToken& cancellation = {}) const;
    Date update(std::string_view id, const Digest& secret, const Objects& sealedObjects,
                const std::optional<std::string>& title, const platform::CancellationToken& cancellation = {}) const;
    void revoke(std::string_view id, const Digest& secret, const platform::CancellationToken& cancellation = {}) const;

    // The error an answer of `status` with `body` gives when `expecting` was wanted; none when the
    // status is the expected one.
    static std::optional<class ShareError> check(int status, std::string_view body, int expecting);

    static constexpr double requestTimeout = 60;

private:
    std::string accessToken(bool forceRefresh) const;
    platform::URLRequest request(std::string_view method, std::optional<std::string_view> id) const;
    Created upload(platform::URLRequest request, const Objects& sealedObjects,
                   const std::optional<std::string>& revokeHash, const std::optional<std::string>& title, int expecting,
                   const platform::CancellationToken& cancellation) const;
    std::pair<std::string, platform::HTTPURLResponse> send(const platform::URLRequest& request,
                                                           const platform::CancellationToken& cancellation) const;

    std::shared_ptr<const platform::URLSession> session_;
    platform::URL baseURL_;
    std::shared_ptr<TovuServiceTokenSource> tokens_;
    Limits limits_;
};

}  // namespace tovu
