#pragma once

#include "TovuNetwork/URLLoading/CurlConnections.h"
#include "TovuNetwork/URLLoading/LoadCancellation.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLRequest.h"
#include "TovuNetwork/URLLoading/URLSessionConfiguration.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace tovu::platform {

// One HTTP exchange over libcurl: no redirects followed, no cookies, http and https only.
class CurlTransfer {
public:
    // Each returns false to stop the transfer; the caller knows why it asked.
    struct Handlers {
        std::function<bool(const HTTPURLResponse&)> response;
        std::function<bool(std::string_view)> data;
    };

    // idleTimeout: seconds without progress before the transfer fails as timed out (none when
    // zero or less); past `deadline` it fails the same way, whatever moves. The response reaches
    // its handler as soon as its headers are complete.
    // The configuration gives the additional headers and the refusal of non-public addresses,
    // which is checked in the socket-open callback on every address tried, so a refused address
    // is never connected to. A transfer given `connections` reuses a connection kept there and
    // leaves its own there afterwards; one without connects anew and closes at its end. Returns
    // the failure, if any; a stop asked by a handler is not one.
    static std::optional<URLError> perform(const URLRequest& request, const URLSessionConfiguration& configuration,
                                           double idleTimeout, std::chrono::steady_clock::time_point deadline,
                                           LoadCancellation& cancellation, Handlers& handlers,
                                           const CurlConnections* connections = nullptr);
};

}  // namespace tovu::platform
