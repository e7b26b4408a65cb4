#pragma once

#include <optional>
#include <string>

#include "TovuNetwork/URLLoading/URL.h"

namespace tovu {

// One web page as the agent's reader returns it: a plain value that the tool box caches and the
// page-reading tool pages through.
//
// Contract:
// - `url` is the address the page finally came from (after the redirects the session followed);
//   the links and images of an HTML page were resolved against it.
// - `title` is the first non-empty title element of an HTML page, absent for every other type.
// - `contentType` is the lowercased media type the reader went by (the response's, or the one
//   guessed from the first bytes when the response names none).
// - `text` is the Markdown of an HTML page, or the decoded body of any other textual page, unchanged.
// - `wasCutShort` is true when the body was longer than the reader's limit and only its first bytes
//   were read.
struct WebPage {
    platform::URL url;
    std::optional<std::string> title;
    std::string contentType;
    std::string text;
    bool wasCutShort = false;

    friend bool operator==(const WebPage&, const WebPage&) = default;
};

}  // namespace tovu
