#pragma once

#include "TovuNetwork/URLLoading/HTTPHeaderFields.h"
#include "TovuNetwork/URLLoading/URL.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tovu::platform {

// What to load. A request may lack a URL; the loading system then has nothing to fetch.
struct URLRequest {
    URLRequest() = default;
    explicit URLRequest(URL url) : url(std::move(url)) {}

    std::optional<URL> url;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::string httpBody;
    // Seconds a transfer may stay idle; the session's own interval when absent.
    std::optional<double> timeoutInterval;
    // Seconds the whole load may take, redirects included, however steadily bytes move; past it
    // the load fails as timed out. None: no such limit, only the idle one.
    std::optional<double> timeoutIntervalForResource;
    // A response body larger than this fails while it streams, as the session's cap does; the
    // smaller of the two applies.
    std::optional<std::size_t> maximumResponseBytes;
};

// A server's answer: the URL that answered (the last one after redirects), status and headers.
struct HTTPURLResponse {
    URL url;
    int statusCode = 0;
    HTTPHeaderFields allHeaderFields;
};

}  // namespace tovu::platform
