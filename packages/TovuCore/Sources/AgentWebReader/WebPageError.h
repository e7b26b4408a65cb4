#pragma once

#include "TovuPlatform/base/Error.h"

#include <string>

namespace tovu {

// Why the agent's web page reader gave no page, apart from the network's own failures. The
// description (what()) is a lower-case sentence fragment without a full stop, meant to sit
// inside the caller's own message.
class WebPageError : public Error {
public:
    enum class Code { status, unsupportedContentType, unreadableText, localAddress };

    // "the server answered HTTP 404"
    static WebPageError status(int statusCode);
    // "the page is image/png, which Tovu cannot read as text"
    static WebPageError unsupportedContentType(const std::string& contentType);
    // "the page's text could not be decoded"
    static WebPageError unreadableText();
    // "the page is on this device or a private network, which Tovu does not read for the agent"
    static WebPageError localAddress();

    Code code() const noexcept { return code_; }
    // The HTTP status of `status`, 0 otherwise.
    int statusCode() const noexcept { return statusCode_; }
    // The media type of `unsupportedContentType`, empty otherwise.
    const std::string& contentType() const noexcept { return contentType_; }

    friend bool operator==(const WebPageError& a, const WebPageError& b) {
        return a.code_ == b.code_ && a.statusCode_ == b.statusCode_ && a.contentType_ == b.contentType_;
    }

private:
    WebPageError(Code code, const std::string& description, int statusCode, std::string contentType)
        : Error(description), code_(code), statusCode_(statusCode), contentType_(std::move(contentType)) {}

    Code code_;
    int statusCode_ = 0;
    std::string contentType_;
};

}  // namespace tovu
