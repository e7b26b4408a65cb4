#pragma once

#include "TovuNetwork/URLLoading/LoadCancellation.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLRequest.h"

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
    // zero or less). The response reaches its handler as soon as its headers are complete.
    // Returns the failure, if any; a stop asked by a handler is not one.
    static std::optional<URLError> perform(const URLRequest& request, const HTTPHeaderFields& additionalHeaders,
                                           double idleTimeout, LoadCancellation& cancellation, Handlers& handlers);
};

}  // namespace tovu::platform
