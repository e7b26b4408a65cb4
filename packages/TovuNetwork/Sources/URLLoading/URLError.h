#pragma once

#include "TovuPlatform/base/Error.h"

namespace tovu::platform {

// The URL loading failures the system tells apart, with the platform's numeric codes, which
// callers compare and logs show.
enum class URLErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    // Mobile-data conditions: kept so every connection failure has its code, though no Linux
    // transfer reports them.
    internationalRoamingOff = -1018,
    dataNotAllowed = -1020,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    // This system's own: the configuration refuses the address the host name led to.
    nonPublicAddress = -1990,
};

class URLError : public CodedError<URLErrorCode> {
public:
    using Code = URLErrorCode;

    explicit URLError(Code code);
    int errorCode() const noexcept { return static_cast<int>(code()); }
};

}  // namespace tovu::platform
