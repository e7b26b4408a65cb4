#pragma once

#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuNetwork/URLLoading/URLRequest.h"

#include <memory>
#include <string_view>

namespace tovu::platform {

class URLProtocol;

// What a protocol reports to while it loads. A load ends with either didFinishLoading or didFail;
// a refused or failed load delivers no response and no data.
class URLProtocolClient {
public:
    virtual void urlProtocolDidReceive(URLProtocol& protocol, const HTTPURLResponse& response) = 0;
    virtual void urlProtocolDidLoad(URLProtocol& protocol, std::string_view data) = 0;
    virtual void urlProtocolDidFinishLoading(URLProtocol& protocol) = 0;
    virtual void urlProtocolDidFail(URLProtocol& protocol, const URLError& error) = 0;

protected:
    ~URLProtocolClient() = default;
};

// A way to load requests that a session asks before loading them itself, so that a part can
// intercept some requests. A subclass declares, besides startLoading and stopLoading:
//   static bool canInit(const URLRequest&);                  whether it takes the request
//   static URLRequest canonicalRequest(const URLRequest&);   optional; unchanged by default
// and a configuration lists it as URLProtocolClass::of<Subclass>(). One instance loads one request.
class URLProtocol {
public:
    URLProtocol(URLRequest request, URLProtocolClient* client) : request_(std::move(request)), client_(client) {}
    virtual ~URLProtocol() = default;
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    static URLRequest canonicalRequest(const URLRequest& request) { return request; }

    const URLRequest& request() const { return request_; }
    URLProtocolClient* client() const { return client_; }

    virtual void startLoading() = 0;
    // Called once loading ends or the task is cancelled; the client must not be called after it.
    virtual void stopLoading() = 0;

private:
    URLRequest request_;
    URLProtocolClient* client_;
};

// The class-level side of a URLProtocol subclass, as a configuration lists it. Each subclass has
// exactly one, so lists can be compared by address.
class URLProtocolClass {
public:
    virtual bool canInit(const URLRequest& request) const = 0;
    virtual URLRequest canonicalRequest(const URLRequest& request) const = 0;
    virtual std::unique_ptr<URLProtocol> make(URLRequest request, URLProtocolClient* client) const = 0;

    template <typename Protocol>
    static const URLProtocolClass& of();

protected:
    ~URLProtocolClass() = default;
};

namespace detail {

template <typename Protocol>
class URLProtocolClassOf final : public URLProtocolClass {
public:
    bool canInit(const URLRequest& request) const override { return Protocol::canInit(request); }
    URLRequest canonicalRequest(const URLRequest& request) const override {
        return Protocol::canonicalRequest(request);
    }
    std::unique_ptr<URLProtocol> make(URLRequest request, URLProtocolClient* client) const override {
        return std::make_unique<Protocol>(std::move(request), client);
    }
};

}  // namespace detail

template <typename Protocol>
const URLProtocolClass& URLProtocolClass::of() {
    static const detail::URLProtocolClassOf<Protocol>& instance = *new detail::URLProtocolClassOf<Protocol>();
    return instance;
}

}  // namespace tovu::platform
