/*
 * Runs one HTTP exchange on the calling thread and turns its end into an optional error.
 * CurlTransfer::perform sets up an easy handle whose callbacks all share one Exchange, and drive
 * then pumps it through a private multi handle until it finishes, stalls, runs late or is
 * cancelled. The callbacks run inside multi_perform on that same thread, so Exchange needs no
 * lock; only cancellation comes from elsewhere. Header and body bytes go straight to the handlers,
 * while refusals and activity times stay in Exchange for drive and perform to read.
 */
#include "TovuNetwork/URLLoading/CurlTransfer.h"

#include "TovuNetwork/URLLoading/CurlLibrary.h"
#include "TovuNetwork/URLLoading/NonPublicAddress.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>

namespace tovu::platform {
namespace {

// The library's functions, for code that runs with one of its handles: there is none unless the
// library is loaded.
const detail::CurlFunctions& library() { return *detail::curl(); }

struct EasyDeleter {
    void operator()(CURL* easy) const { library().easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { library().multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { library().slist_free_all(list); }
};

// Codes without a case become unknown, among them the CURLE_FAILED_INIT that drive sets itself.
// CURLE_WRITE_ERROR does not get here, since perform handles it first.
URLErrorCode codeFor(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLErrorCode::unsupportedURL;
        case CURLE_URL_MALFORMAT:
            return URLErrorCode::badURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLErrorCode::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLErrorCode::cannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return URLErrorCode::timedOut;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return URLErrorCode::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return URLErrorCode::badServerResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLErrorCode::httpTooManyRedirects;
        case CURLE_FILESIZE_EXCEEDED:
            return URLErrorCode::dataLengthExceedsMaximum;
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLErrorCode::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return URLErrorCode::secureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK:
            return URLErrorCode::cancelled;
        default:
            return URLErrorCode::unknown;
    }
}

// Strips spaces and tabs at both ends: " text/html\t" gives "text/html", and a text of blanks
// alone gives an empty view. The result points into the argument's characters.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What libcurl's callbacks see of one exchange.
struct Exchange {
    // Holds references only, so everything passed in must outlive the transfer; perform's own
    // arguments do.
    Exchange(const URL& url, const URLSessionConfiguration& configuration, CurlTransfer::Handlers& handlers,
             LoadCancellation& cancellation)
        : url(url), configuration(configuration), handlers(handlers), cancellation(cancellation) {}

    const URL& url;
    const URLSessionConfiguration& configuration;
    CurlTransfer::Handlers& handlers;
    LoadCancellation& cancellation;
    // Set once any address of the host is turned away, even if a later one connects, so it means
    // failure only together with a failed result.
    bool refusedAddress = false;
    int statusCode = 0;
    HTTPHeaderFields headers;
    bool responseDelivered = false;
    // Starts at construction, so the idle limit also covers name lookup and connecting, before any
    // byte has moved.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastSent = 0;

    void touch() { lastActivity = std::chrono::steady_clock::now(); }

    // Called for every header line of every response, 1xx interim ones included; the blank line
    // ends a block. Lines after the final response's block are trailers, which nobody reads.
    bool takeHeaderLine(std::string_view line) {
        if (responseDelivered) return true;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // Each status line starts afresh, so fields of an interim block do not leak into the
            // final response. After a 103 block, "HTTP/1.1 200 OK" clears what the 103 brought.
            statusCode = 0;
            headers = {};
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                const auto code = line.substr(space + 1);
                // Parsing stops at the first non-digit: "200 OK" gives 200. Without a number the
                // status stays 0, and the block is not delivered.
                std::from_chars(code.data(), code.data() + code.size(), statusCode);
            }
        } else if (line.empty()) {
            if (statusCode >= 200) {
                responseDelivered = true;
                return handlers.response(HTTPURLResponse{url, statusCode, headers});
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon, so "X: 1:2" gives the name X and the value "1:2".
            headers.addValue(trimmed(line.substr(colon + 1)), trimmed(line.substr(0, colon)));
        }
        return true;
    }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    exchange.touch();
    // Returning less than the length makes libcurl end the transfer with CURLE_WRITE_ERROR, which
    // perform reads as a handler's stop. onBody uses the same signal.
    return exchange.takeHeaderLine(std::string_view(buffer, length)) ? length : 0;
}

size_t onBody(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    exchange.touch();
    if (exchange.cancellation.isCancelled()) return 0;
    return exchange.handlers.data(std::string_view(buffer, length)) ? length : 0;
}

// Only the upload is seen here; received bytes pass through the callbacks above.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& exchange = *static_cast<Exchange*>(context);
    // libcurl calls this repeatedly even when nothing moves, so only a changed count resets the
    // idle clock; otherwise a stalled upload would never time out.
    if (sent != exchange.lastSent) {
        exchange.lastSent = sent;
        exchange.touch();
    }
    return 0;
}

// An address that isNonPublicAddress does not flag passes at once. A flagged one needs an entry
// matching both address and port: an entry for port 8080 does not admit 8081. One that cannot be
// put in numeric form is refused.
bool isAdmitted(const URLSessionConfiguration& configuration, const sockaddr* address) {
    if (!isNonPublicAddress(address)) return true;
    const auto hostAndPort = numericHostAndPort(address);
    if (!hostAndPort) return false;
    for (const auto& admitted : configuration.admittedAddresses) {
        if (admitted.address == hostAndPort->first && admitted.port == hostAndPort->second) return true;
    }
    return false;
}

// Every connection libcurl makes, to each address of a name in turn, opens its socket here: a
// refused address gets none, so nothing is ever sent to it.
curl_socket_t onOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (purpose == CURLSOCKTYPE_IPCXN && !isAdmitted(exchange.configuration, &address->addr)) {
        exchange.refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    // Close-on-exec keeps programs this process starts from inheriting the connection.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void setMethodAndBody(CURL* easy, const URLRequest& request) {
    const std::string& method = request.httpMethod;
    if (method == "GET") return;
    if (method == "HEAD") {
        library().easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (method == "POST" || !request.httpBody.empty()) {
        // The explicit size lets a body contain zero bytes, where libcurl would otherwise measure
        // it as a C string. The body itself is not copied, so the request must stay unchanged
        // until the transfer ends.
        library().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody.size()));
        library().easy_setopt(easy, CURLOPT_POSTFIELDS, request.httpBody.data());
    }
    // POSTFIELDS implies POST, so other methods replace the word afterwards: a PUT with a body
    // sets both options, a DELETE without one sets only this.
    if (method != "POST") library().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

curl_slist* headerList(const URLRequest& request, const HTTPHeaderFields& additionalHeaders) {
    HTTPHeaderFields merged = additionalHeaders;
    // The request's own fields go in last and replace session-wide ones of the same name. The
    // caller owns the returned list, which is null when there are no fields.
    for (const auto& [name, value] : request.allHTTPHeaderFields.fields()) merged.setValue(value, name);
    curl_slist* list = nullptr;
    for (const auto& [name, value] : merged.fields()) {
        // "Name;" is how libcurl is told to send a field with an empty value.
        std::string line = name;
        line.append(value.empty() ? ";" : ": ").append(value);
        list = library().slist_append(list, line.c_str());
    }
    return list;
}

void configure(CURL* easy, const URLRequest& request, curl_slist* headers, Exchange& exchange) {
    // libcurl copies this string, so the temporary may go at the end of the statement.
    library().easy_setopt(easy, CURLOPT_URL, request.url->absoluteString().c_str());
    library().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed to the handlers as an ordinary response; nothing here follows it.
    library().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals, whose handlers belong to the whole process rather than to
    // this thread.
    library().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    library().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Without this, a proxy's 200 reply to CONNECT would reach takeHeaderLine and be delivered as
    // the final response.
    library().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    library().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    library().easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    library().easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    library().easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    library().easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // Progress calls are off by default; without them an upload would not count as activity.
    library().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    library().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    library().easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
    if (exchange.configuration.refusesNonPublicAddresses) {
        library().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        library().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &exchange);
    }
    setMethodAndBody(easy, request);
}

struct DriveResult {
    // Stays CURLE_OK when drive stops early, so perform must look at cancellation and idleTooLong
    // before trusting it.
    CURLcode code = CURLE_OK;
    bool idleTooLong = false;
};

// Runs the transfer until it ends, is cancelled, nothing moved for idleTimeout seconds, or the
// deadline passed. The idle clock is ours: libcurl's low-speed limit averages over several
// seconds, so a stall right after a burst of data would pass unnoticed for that long.
DriveResult drive(CURLM* multi, const Exchange& exchange, double idleTimeout,
                  std::chrono::steady_clock::time_point deadline, LoadCancellation& cancellation) {
    using namespace std::chrono;
    // The clamp keeps the conversion to milliseconds in range: 2.5 becomes 2500. A limit of zero
    // or less turns the idle check off.
    const auto idleLimit = milliseconds(static_cast<milliseconds::rep>(std::clamp(idleTimeout, 0.0, 1e9) * 1000));
    DriveResult result;
    // Cancelling from another thread interrupts multi_poll, which could otherwise sleep up to a
    // second before the loop looks again.
    LoadCancellation::Waker waker(cancellation, [multi] { library().multi_wakeup(multi); });
    int running = 1;
    while (running && !cancellation.isCancelled()) {
        if (library().multi_perform(multi, &running) != CURLM_OK) {
            result.code = CURLE_FAILED_INIT;
            return result;
        }
        if (!running) break;
        milliseconds wait(1000);
        if (deadline != steady_clock::time_point::max()) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) {
                // A passed deadline shares the idle flag, as both end as timedOut.
                result.idleTooLong = true;
                return result;
            }
            wait = std::min(wait, left);
        }
        if (idleLimit.count() > 0) {
            const auto idleLeft = idleLimit - duration_cast<milliseconds>(steady_clock::now() - exchange.lastActivity);
            if (idleLeft.count() <= 0) {
                result.idleTooLong = true;
                return result;
            }
            wait = std::min(wait, idleLeft);
        }
        // Sleeps until a socket is ready, a wake-up comes or the nearest limit is due: with 400 ms
        // to the deadline and 250 ms of idle time left, at most 250 ms.
        library().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = library().multi_info_read(multi, &queued)) {
        // The result is copied out here because the message does not survive multi_remove_handle.
        if (message->msg == CURLMSG_DONE) result.code = message->data.result;
    }
    return result;
}

}  // namespace

std::optional<URLError> CurlTransfer::perform(const URLRequest& request, const URLSessionConfiguration& configuration,
                                              double idleTimeout, std::chrono::steady_clock::time_point deadline,
                                              LoadCancellation& cancellation, Handlers& handlers,
                                              const CurlConnections* connections) {
    if (!request.url || !request.url->isHTTP()) return URLError(URLErrorCode::unsupportedURL);
    // Must precede every library() call, which dereferences this pointer unchecked.
    if (detail::curl() == nullptr) return URLError(URLErrorCode::unknown);
    std::unique_ptr<CURL, EasyDeleter> easy(library().easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(library().multi_init());
    if (!easy || !multi) return URLError(URLErrorCode::unknown);

    Exchange exchange(*request.url, configuration, handlers, cancellation);
    std::unique_ptr<curl_slist, ListDeleter> headers(headerList(request, configuration.httpAdditionalHeaders));
    configure(easy.get(), request, headers.get(), exchange);
    // A reused connection opens no socket, so onOpenSocket does not check it again; the pool must
    // come from a session with the same address rules.
    if (connections != nullptr && connections->share() != nullptr)
        library().easy_setopt(easy.get(), CURLOPT_SHARE, connections->share());
    library().multi_add_handle(multi.get(), easy.get());
    const DriveResult result = drive(multi.get(), exchange, idleTimeout, deadline, cancellation);
    // Detached before returning, because headers and exchange, which the easy handle points to,
    // are destroyed before both handles.
    library().multi_remove_handle(multi.get(), easy.get());

    // Tested first because onBody stops a cancelled transfer with the same write error that a
    // handler's stop gives, which would otherwise end as no error.
    if (cancellation.isCancelled()) return URLError(URLErrorCode::cancelled);
    // If one address was refused but another connected and the transfer succeeded, the refusal is
    // ignored.
    if (exchange.refusedAddress && result.code != CURLE_OK) return URLError(URLErrorCode::nonPublicAddress);
    if (result.idleTooLong) return URLError(URLErrorCode::timedOut);
    if (result.code == CURLE_WRITE_ERROR) return std::nullopt;  // a handler stopped it
    if (result.code != CURLE_OK) return URLError(codeFor(result.code));
    if (!exchange.responseDelivered) return URLError(URLErrorCode::badServerResponse);
    return std::nullopt;
}

}  // namespace tovu::platform
