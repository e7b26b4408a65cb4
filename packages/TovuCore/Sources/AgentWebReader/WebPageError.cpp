/*
 * Builds each kind of error from its code, its message and the one detail that kind carries. A
 * status of 0 or an empty media type stands for a detail the kind lacks, and equality compares
 * these fields but not the message.
 */
#include "TovuCore/AgentWebReader/WebPageError.h"

#include <fmt/format.h>

namespace tovu {

WebPageError WebPageError::status(int statusCode) {
    return WebPageError(Code::status, fmt::format("the server answered HTTP {}", statusCode), statusCode, {});
}

WebPageError WebPageError::unsupportedContentType(const std::string& contentType) {
    return WebPageError(Code::unsupportedContentType,
                        fmt::format("the page is {}, which Tovu cannot read as text", contentType), 0, contentType);
}

WebPageError WebPageError::unreadableText() {
    return WebPageError(Code::unreadableText, "the page's text could not be decoded", 0, {});
}

WebPageError WebPageError::localAddress() {
    return WebPageError(Code::localAddress,
                        "the page is on this device or a private network, which Tovu does not read for the agent", 0,
                        {});
}

}  // namespace tovu
