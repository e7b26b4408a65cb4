#pragma once

#include "TovuNetwork/URLLoading/HTTPHeaderFields.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovu::platform {

class URLProtocolClass;

// How a session loads. A default-constructed configuration is the platform's default one.
struct URLSessionConfiguration {
    // Asked in order before the session's own HTTP loading; the first that takes a request loads it.
    std::vector<const URLProtocolClass*> protocolClasses;
    // Seconds a transfer may go without any byte moving before it fails as timed out. Not a limit
    // on the whole transfer: a slow stream that keeps moving lives as long as it needs.
    double timeoutIntervalForRequest = 60;
    // Sent with every request; a request's own field of the same name wins.
    HTTPHeaderFields httpAdditionalHeaders;
    // A response body larger than this fails while it streams, before it all arrives.
    std::optional<std::size_t> maximumResponseBytes;
    // Redirects followed for one request before it fails.
    int maximumRedirects = 16;
};

}  // namespace tovu::platform
