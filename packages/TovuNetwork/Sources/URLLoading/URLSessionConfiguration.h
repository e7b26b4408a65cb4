#pragma once

#include "TovuNetwork/URLLoading/HTTPHeaderFields.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {

class URLProtocolClass;

// One address and port, written numerically ("127.0.0.1", "::1"), that a configuration refusing
// non-public addresses still connects to.
struct AdmittedAddress {
    std::string address;
    int port = 0;

    friend bool operator==(const AdmittedAddress&, const AdmittedAddress&) = default;
};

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
    // Refuses every connection to this device or a private network: loopback, unspecified,
    // private (10/8, 172.16/12, 192.168/16, fc00::/7), shared (100.64/10), link-local and
    // multicast addresses, their IPv4-mapped forms included. Checked on the address actually
    // connected to, for every hop of a redirect and after name resolution, before anything is
    // sent; such a load fails with `nonPublicAddress`.
    bool refusesNonPublicAddresses = false;
    // Let through despite the refusal, each for its exact port.
    std::vector<AdmittedAddress> admittedAddresses;
};

}  // namespace tovu::platform
