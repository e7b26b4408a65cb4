/*
 * Carries one request to its end on the calling thread, following redirects in a loop. Each round
 * offers the current request to the configured protocol classes and falls back to a curl transfer
 * when none takes it. Either way the response and body pass through one CappedDelivery, which
 * enforces the byte cap and remembers why it stopped the load. ProtocolLoad turns the callbacks of
 * a protocol, which may come from other threads, into a blocking call. The cap and the deadline
 * are fixed before the loop, so redirects do not renew them.
 */
#include "TovuNetwork/URLLoading/URLLoader.h"

#include "TovuNetwork/URLLoading/CurlTransfer.h"
#include "TovuNetwork/URLLoading/URLProtocol.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovu::platform {
namespace {

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary
// responses.
bool isRedirect(int statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

std::optional<std::uint64_t> declaredLength(const HTTPURLResponse& response) {
    // A compressed body's length says little about what it decodes to; only the stream counts then.
    if (const auto encoding = response.allHeaderFields.value("Content-Encoding"); encoding && *encoding != "identity") {
        return std::nullopt;
    }
    const auto text = response.allHeaderFields.value("Content-Length");
    std::uint64_t length = 0;
    // Only leading digits are read: "120" gives 120, while an empty text, a sign or a number too
    // large for 64 bits counts as no declared length. The cap is then enforced on the stream
    // alone.
    if (!text || std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc())
        return std::nullopt;
    return length;
}

// Passes a load's events on, ending it once the body would pass the byte cap.
class CappedDelivery {
public:
    CappedDelivery(URLLoadingEvents& events, std::optional<std::size_t> maximumBytes)
        : events_(events), maximumBytes_(maximumBytes) {}

    bool response(const HTTPURLResponse& response) {
        const auto length = declaredLength(response);
        // A body declared too large is refused before the receiver hears of the response. With a
        // cap of 10, a length of 10 passes and 11 fails.
        if (maximumBytes_ && length && *length > *maximumBytes_) return exceeded();
        responded_ = true;
        events_.didReceiveResponse(response);
        return true;
    }

    // What fits under the cap is still delivered, so a stream ends exactly at it.
    bool data(std::string_view chunk) {
        // received_ never passes the cap, so the subtraction cannot wrap. With a cap of 10 and 7
        // bytes received, a chunk of 5 exceeds the 3 left: 3 bytes are delivered and the load
        // fails. A chunk of exactly 3 still passes.
        if (maximumBytes_ && chunk.size() > *maximumBytes_ - received_) {
            const auto fitting = chunk.substr(0, *maximumBytes_ - received_);
            if (!fitting.empty()) events_.didReceiveData(fitting);
            received_ = *maximumBytes_;
            return exceeded();
        }
        received_ += chunk.size();
        events_.didReceiveData(chunk);
        return true;
    }

    const std::optional<URLError>& failure() const { return failure_; }
    bool responded() const { return responded_; }

private:
    // The false returned here travels back through response() or data() as the signal to stop; the
    // reason stays in failure_ for whoever ran the load to read.
    bool exceeded() {
        failure_ = URLError(URLErrorCode::dataLengthExceedsMaximum);
        return false;
    }

    URLLoadingEvents& events_;
    std::optional<std::size_t> maximumBytes_;
    bool responded_ = false;
    std::size_t received_ = 0;
    std::optional<URLError> failure_;
};

// Runs one protocol instance and waits until it reports the end or the load is cancelled. The
// protocol may call back from its own threads; once the load ended, its calls are dropped.
class ProtocolLoad final : public URLProtocolClient {
public:
    explicit ProtocolLoad(CappedDelivery& delivery) : delivery_(delivery) {}

    std::optional<URLError> run(const URLProtocolClass& protocolClass, const URLRequest& request,
                                LoadCancellation& cancellation) {
        const auto protocol = protocolClass.make(protocolClass.canonicalRequest(request), this);
        {
            LoadCancellation::Waker waker(cancellation, [this] {
                std::lock_guard lock(mutex_);
                cancelled_ = true;
                changed_.notify_all();
            });
            // Called without the lock, because a protocol may report back from inside
            // startLoading, and deliver() and end() take the same non-recursive mutex.
            protocol->startLoading();
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return ended_ || cancelled_; });
            ended_ = true;
            // A callback that got in before the end may still be using the receiver, which belongs
            // to the caller. Returning before the count is zero would break the promise that
            // nothing arrives after the load.
            changed_.wait(lock, [this] { return callbacksRunning_ == 0; });
        }
        // Runs after success, failure and cancellation alike. This client is a temporary of
        // loadURLRequest and is gone soon after run() returns, so the protocol must be quiet from
        // here on.
        protocol->stopLoading();
        // The order decides which cause is reported: cancellation wins over the cap, and the cap
        // over the protocol's own error.
        if (cancelled_) return URLError(URLErrorCode::cancelled);
        if (delivery_.failure()) return delivery_.failure();
        if (failure_) return failure_;
        // Every load that succeeds has an answer, so callers need not handle one without.
        if (!delivery_.responded()) return URLError(URLErrorCode::badServerResponse);
        return std::nullopt;
    }

    void urlProtocolDidReceive(URLProtocol&, const HTTPURLResponse& response) override {
        deliver([&] { return delivery_.response(response); });
    }

    void urlProtocolDidLoad(URLProtocol&, std::string_view data) override {
        deliver([&] { return delivery_.data(data); });
    }

    void urlProtocolDidFinishLoading(URLProtocol&) override { end(std::nullopt); }

    void urlProtocolDidFail(URLProtocol&, const URLError& error) override { end(error); }

private:
    // Events are passed on without the lock held, since a receiver may cancel the load.
    template <typename Deliver>
    void deliver(Deliver deliverEvent) {
        {
            std::lock_guard lock(mutex_);
            if (ended_ || cancelled_) return;
            // Counted under the same lock as the check above, so run() cannot see zero between the
            // check and the delivery.
            ++callbacksRunning_;
        }
        const bool carryOn = deliverEvent();
        std::lock_guard lock(mutex_);
        --callbacksRunning_;
        if (!carryOn) ended_ = true;
        // Notified with the lock held, so run() cannot wake, return and let this object be
        // destroyed while the condition variable is still in use.
        changed_.notify_all();
    }

    void end(std::optional<URLError> failure) {
        std::lock_guard lock(mutex_);
        // The first end counts. When the cap has already ended the load, a later finish or failure
        // from the protocol changes nothing.
        if (ended_) return;
        ended_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }

    CappedDelivery& delivery_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool cancelled_ = false;
    int callbacksRunning_ = 0;
    std::optional<URLError> failure_;
};

// The order of the configuration's list decides when several classes would take the request; null
// means that none does.
const URLProtocolClass* firstTaking(const std::vector<const URLProtocolClass*>& classes, const URLRequest& request) {
    for (const URLProtocolClass* protocolClass : classes) {
        if (protocolClass->canInit(request)) return protocolClass;
    }
    return nullptr;
}

bool sameOrigin(const URL& a, const URL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// The request a redirect asks for, as browsers make it: 303 turns into GET, and so do 301 and
// 302 after a POST; credentials stay with the origin they were meant for.
URLRequest redirected(const URLRequest& request, int statusCode, const URL& target) {
    URLRequest result = request;
    result.url = target;
    // A POST answered with 302 becomes a GET without a body, and the headers describing that body
    // go too. A PUT answered with 302, or anything answered with 307 or 308, is repeated with its
    // method and body.
    if ((statusCode == 303 && request.httpMethod != "HEAD") ||
        ((statusCode == 301 || statusCode == 302) && request.httpMethod == "POST")) {
        result.httpMethod = "GET";
        result.httpBody.clear();
        result.allHTTPHeaderFields.removeValue("Content-Type");
        result.allHTTPHeaderFields.removeValue("Content-Length");
    }
    // The result is the base of the next hop, so a header removed here stays removed even if a
    // later redirect leads back to the first origin. The request must have a URL, which
    // loadURLRequest has checked by then.
    if (!sameOrigin(*request.url, target)) {
        // A share's revoke secret is a credential too: whoever holds it may change or stop the share.
        result.allHTTPHeaderFields.removeValue("Authorization");
        result.allHTTPHeaderFields.removeValue("X-Tovu-Revoke-Secret");
    }
    return result;
}

}  // namespace

std::optional<URLError> loadURLRequest(const URLRequest& request, const URLSessionConfiguration& configuration,
                                       LoadCancellation& cancellation, URLLoadingEvents& events,
                                       const CurlConnections* connections) {
    std::optional<std::size_t> cap = configuration.maximumResponseBytes;
    // The smaller cap wins: 100 for the session and 50 for the request give 50. If only the
    // request has one, value_or makes both sides equal.
    if (request.maximumResponseBytes)
        cap = std::min(cap.value_or(*request.maximumResponseBytes), *request.maximumResponseBytes);
    CappedDelivery delivery(events, cap);
    auto deadline = std::chrono::steady_clock::time_point::max();
    if (request.timeoutIntervalForResource) {
        // Clamping turns a negative limit into a deadline of now, and keeps a huge one from
        // overflowing the clock's duration: 1e9 seconds are 1e18 nanoseconds, which still fit in
        // 64 bits.
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(std::clamp(*request.timeoutIntervalForResource, 0.0, 1e9)));
    }
    URLRequest current = request;
    for (int redirects = 0;; ++redirects) {
        if (cancellation.isCancelled()) return URLError(URLErrorCode::cancelled);
        // Asked before the URL is checked, so a protocol class can take a request that has none.
        // Its outcome is final: a redirect status it reports is delivered as a response and not
        // followed.
        if (const URLProtocolClass* protocolClass = firstTaking(configuration.protocolClasses, current)) {
            return ProtocolLoad(delivery).run(*protocolClass, current, cancellation);
        }
        if (!current.url) return URLError(URLErrorCode::badURL);

        std::optional<HTTPURLResponse> redirection;
        CurlTransfer::Handlers handlers{
            [&](const HTTPURLResponse& response) {
                // A redirect that will be followed is kept from the receiver, which sees at most
                // one response. Without a Location header there is nowhere to go, and the answer
                // is delivered like any other.
                if (isRedirect(response.statusCode) && response.allHeaderFields.value("Location")) {
                    redirection = response;
                    return false;
                }
                return delivery.response(response);
            },
            [&](std::string_view chunk) { return delivery.data(chunk); },
        };
        const double idleTimeout = current.timeoutInterval.value_or(configuration.timeoutIntervalForRequest);
        if (auto failure = CurlTransfer::perform(current, configuration, idleTimeout, deadline, cancellation, handlers,
                                                 connections)) {
            return failure;
        }
        if (delivery.failure()) return delivery.failure();
        if (!redirection) return std::nullopt;
        // With a maximum of 2, two redirects are followed and a third fails; with 0, the first one
        // fails.
        if (redirects >= configuration.maximumRedirects) return URLError(URLErrorCode::httpTooManyRedirects);
        // A relative Location is resolved against the URL of this hop, not the one the caller
        // first asked for.
        const auto target = URL::parse(*redirection->allHeaderFields.value("Location"), *current.url);
        if (!target) return URLError(URLErrorCode::badServerResponse);
        // Checked before the next round, so a server cannot send the client to another scheme, not
        // even one that a protocol class would take.
        if (!target->isHTTP()) return URLError(URLErrorCode::unsupportedURL);
        current = redirected(current, redirection->statusCode, *target);
    }
}

}  // namespace tovu::platform
