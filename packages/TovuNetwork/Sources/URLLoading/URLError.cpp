/*
 * Pairs the codes of URLErrorCode with fixed message texts and builds a URLError from such a pair.
 * The constructor looks the text up and hands both to CodedError, so a caller gives only the code.
 */
#include "TovuNetwork/URLLoading/URLError.h"

namespace tovu::platform {
namespace {

const char* description(URLErrorCode code) {
    // The switch has no default, so a compiler that checks enum switches can point out a code
    // added to URLErrorCode without a text here.
    switch (code) {
        case URLErrorCode::unknown:
            return "unknown error";
        case URLErrorCode::cancelled:
            return "cancelled";
        case URLErrorCode::badURL:
            return "bad URL";
        case URLErrorCode::timedOut:
            return "The request timed out.";
        case URLErrorCode::unsupportedURL:
            return "unsupported URL";
        case URLErrorCode::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case URLErrorCode::cannotConnectToHost:
            return "Could not connect to the server.";
        case URLErrorCode::networkConnectionLost:
            return "The network connection was lost.";
        case URLErrorCode::dnsLookupFailed:
            return "The DNS lookup failed.";
        case URLErrorCode::httpTooManyRedirects:
            return "too many HTTP redirects";
        case URLErrorCode::notConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case URLErrorCode::badServerResponse:
            return "bad server response";
        case URLErrorCode::internationalRoamingOff:
            return "International roaming is currently off.";
        case URLErrorCode::dataNotAllowed:
            return "Data use is currently not allowed on this device.";
        case URLErrorCode::dataLengthExceedsMaximum:
            return "resource exceeds maximum size";
        case URLErrorCode::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case URLErrorCode::serverCertificateUntrusted:
            return "The certificate for this server is invalid.";
        case URLErrorCode::nonPublicAddress:
            return "The server is on this device or a private network, which this connection does not reach.";
    }
    // Reached only by a value that matches no enumerator. The enum's underlying type is int, so a
    // cast can produce one: -1008, for example, falls through to here.
    return "unknown error";
}

}  // namespace

// The texts are string literals and live as long as the program, so the pointer handed to the base
// does not dangle.
URLError::URLError(Code code) : CodedError(code, description(code)) {}

}  // namespace tovu::platform
