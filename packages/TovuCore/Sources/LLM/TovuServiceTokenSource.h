#pragma once

#include <string>

namespace tovu {

// A source of bearer tokens for the product's hosted services.
class TovuServiceTokenSource {
public:
    virtual ~TovuServiceTokenSource() = default;

    // Whether a token can be had on this device now. Cheap, from any thread.
    virtual bool isSupported() const = 0;

    // The bearer token. Blocks the calling thread while a token is renewed; with `forceRefresh`
    // a cached token is not returned. Throws the source's own errors.
    virtual std::string accessToken(bool forceRefresh) = 0;
};

}  // namespace tovu
