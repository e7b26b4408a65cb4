/*
 * Fetches one page and returns it as text, blocking the caller until the transfer ends. A delegate
 * collects the response and a bounded body, and it cancels the transfer itself for a refused
 * status or an oversized body. The fetch then tells that cancellation apart from the caller's own
 * and from network failures. After that it settles the media type, decodes the body and converts
 * HTML to Markdown. The delegate's fields are filled under its lock and read without it, so they
 * may be read only after the wait has returned.
 */
#include "TovuCore/AgentWebReader/WebPageReader.h"

#include "TovuCore/AgentWebReader/HTMLMarkdown.h"
#include "TovuCore/AgentWebReader/PageEncoding.h"
#include "TovuCore/AgentWebReader/WebPageError.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/MediaType.h"
#include "TovuNetwork/URLLoading/TaskCompletion.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace tovu {
namespace {

// The lower bound of the clamp below, so it must not exceed the body limit, for which std::clamp
// would be undefined.
constexpr std::size_t minimumReservation = 65'536;
constexpr std::size_t markupWindow = 512;
constexpr std::size_t plainTextWindow = 4'096;

// Takes the streamed response and keeps the body up to the limit; stops the transfer itself when
// the status will be refused or a byte beyond the limit arrives.
class PageDownload final : public platform::URLSessionDelegate {
public:
    void didReceiveResponse(platform::URLSessionDataTask& task, const platform::HTTPURLResponse& response) override {
        std::lock_guard lock(mutex_);
        // Stored before the status is judged, because fetch() needs the refused response to report
        // its status.
        response_ = response;
        if (response.statusCode < 200 || response.statusCode > 299) {
            stoppedOnPurpose_ = true;
            task.cancel();
            return;
        }
        std::size_t expected = minimumReservation;
        // The header only sizes the buffer. It counts when the whole value is a number: "1000"
        // still reserves 65,536 bytes, "12abc" is ignored, and a huge length is capped at the
        // limit.
        if (const auto length = response.allHeaderFields.value("Content-Length")) {
            std::uint64_t announced = 0;
            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
            if (error == std::errc() && end == length->data() + length->size()) {
                expected = static_cast<std::size_t>(std::min<std::uint64_t>(announced, WebPageReader::bodyLimit));
            }
        }
        body_.reserve(std::clamp(expected, minimumReservation, WebPageReader::bodyLimit));
    }

    void didReceiveData(platform::URLSessionDataTask& task, std::string_view data) override {
        std::lock_guard lock(mutex_);
        // Data may still arrive after the cancel, and is dropped to keep the body as it was cut.
        if (stoppedOnPurpose_) return;
        // Cannot wrap, as the body never grows past the limit. A body of exactly the limit fits
        // and is not marked as cut; one byte more is what sets the flag.
        const std::size_t room = WebPageReader::bodyLimit - body_.size();
        if (data.size() > room) {
            body_.append(data.substr(0, room));
            wasCutShort_ = true;
            stoppedOnPurpose_ = true;
            task.cancel();
            return;
        }
        body_.append(data);
    }

    void didCompleteWithError(platform::URLSessionDataTask&, const std::optional<platform::URLError>& error) override {
        completion_.complete(error);
    }

    std::optional<platform::URLError> wait(platform::URLSessionDataTask& task,
                                           const platform::CancellationToken& token) {
        return completion_.wait(task, token);
    }

    // Read once the transfer has completed.
    std::optional<platform::HTTPURLResponse> response_;
    std::string body_;
    bool wasCutShort_ = false;
    // Set before each cancel made here, so fetch() can tell it from a cancellation that came from
    // elsewhere.
    bool stoppedOnPurpose_ = false;

private:
    std::mutex mutex_;
    platform::TaskCompletion completion_;
};

std::string sniffedType(std::string_view body) {
    // A page with a byte order mark is looked at in the encoding it names (UTF-16 markup is not
    // ASCII).
    std::string head = platform::repairedUTF8(body.substr(0, markupWindow));
    if (PageEncoding::byteOrderMark(body))
        head = PageEncoding::decodedPage(body.substr(0, markupWindow), {}, false).value_or(head);
    head = platform::lowercased(head);
    // Searched anywhere in the window, so white space or a comment before the doctype does no
    // harm.
    if (head.find("<!doctype html") != std::string::npos || head.find("<html") != std::string::npos) return "text/html";
    if (platform::isWellFormedUTF8(body.substr(0, plainTextWindow))) return "text/plain";
    return "application/octet-stream";
}

// Expects a bare type in lower case. The suffixes let in types such as "application/ld+json" and
// "image/svg+xml".
bool isReadable(std::string_view type) {
    return type.starts_with("text/") || type == "application/xhtml+xml" || type == "application/json" ||
           type == "application/xml" || type == "application/javascript" || type.ends_with("+json") ||
           type.ends_with("+xml");
}

}  // namespace

platform::URLSessionConfiguration WebPageReader::sessionConfiguration() {
    platform::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = requestTimeout;
    // This setting is where the refusal of local addresses comes from. fetch() only translates the
    // resulting error, so a session handed to it needs the setting as well.
    configuration.refusesNonPublicAddresses = true;
    return configuration;
}

platform::URLSession& WebPageReader::session() {
    // One session for all fetches, made at the first use and never destroyed.
    static const std::unique_ptr<platform::URLSession>& shared = *new std::unique_ptr<platform::URLSession>([] {
        auto configuration = sessionConfiguration();
        return TovuNetwork::session(configuration);
    }());
    return *shared;
}

WebPage WebPageReader::fetch(const platform::URL& url, const platform::CancellationToken& token) {
    return fetch(session(), url, token);
}

WebPage WebPageReader::fetch(platform::URLSession& session, const platform::URL& url,
                             const platform::CancellationToken& token) {
    token.throwIfCancelled();
    platform::URLRequest request(url);
    request.httpMethod = "GET";
    request.timeoutInterval = requestTimeout;
    request.allHTTPHeaderFields.setValue(std::string(acceptHeader), "Accept");
    request.allHTTPHeaderFields.setValue(std::string(userAgent), "User-Agent");

    auto download = std::make_shared<PageDownload>();
    const auto task = session.dataTask(request, download);
    task->resume();
    const auto error = download->wait(*task, token);
    // Checked again before any error is looked at, so that a caller's cancellation is not reported
    // as a failed transfer.
    token.throwIfCancelled();

    // Comes before the error test because a refused status also ends in a cancelled transfer; a
    // 404 must surface as that status.
    if (download->response_) {
        const int status = download->response_->statusCode;
        if (status < 200 || status > 299) throw WebPageError::status(status);
    }
    // A cancelled transfer that the delegate stopped itself is the cut at the limit, and the bytes
    // kept so far go on as the page.
    if (error && !(download->stoppedOnPurpose_ && error->code() == platform::URLErrorCode::cancelled)) {
        if (error->code() == platform::URLErrorCode::nonPublicAddress) throw WebPageError::localAddress();
        throw *error;
    }
    if (!download->response_) throw WebPageError::unreadableText();
    const auto& response = *download->response_;

    std::optional<std::string> charset;
    std::string type;
    if (const auto header = response.allHeaderFields.value("Content-Type")) {
        if (auto mediaType = platform::MediaType::parse(*header)) {
            type = std::move(mediaType->type);
            charset = std::move(mediaType->charset);
        }
    }
    // Reached when the header is absent or cannot be parsed; the charset is then absent too, and
    // decoding relies on the bytes alone.
    if (type.empty()) type = sniffedType(download->body_);
    if (!isReadable(type)) throw WebPageError::unsupportedContentType(type);

    // Only "text/html" is searched for a meta element. XHTML is not, though it is converted to
    // Markdown like HTML below.
    auto text = PageEncoding::decodedPage(download->body_, charset, type == "text/html");
    if (!text) throw WebPageError::unreadableText();
    // The decoded text is a string of its own, so the raw body can go before the conversion.
    // Assigning a new string gives up the buffer, where clear() would usually keep it.
    download->body_ = std::string();
    // A NUL means nothing in text and must never reach a model (it ends strings on the way).
    if (text->find('\0') != std::string::npos) std::erase(*text, '\0');

    // Uses the response's address and not the requested one, so relative links resolve correctly
    // after a redirect.
    WebPage page{response.url, std::nullopt, type, {}, download->wasCutShort_};
    if (type == "text/html" || type == "application/xhtml+xml") {
        auto document = HTMLMarkdown::convert(*text, response.url, token);
        page.title = std::move(document.title);
        page.text = std::move(document.markdown);
    } else {
        page.text = std::move(*text);
    }
    return page;
}

}  // namespace tovu
