#pragma once

#include "TovuCore/AgentWebReader/WebPage.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <string_view>

namespace tovu {

// Fetches one web page for the agent and returns its readable text: an HTML page as Markdown with
// its title, any other textual page as the text itself. Holds no state; `fetch` blocks its
// caller, may run on any thread, and several may run at once.
//
// Contract:
// - One GET with exactly the headers "Accept" and "User-Agent" below (the session adds Host and
//   Accept-Encoding), an idle time-out of 30 seconds (a slow page that keeps arriving is not cut),
//   and the session's redirects (http and https, at most 16). `url` of the page is the final one.
// - The reader's session refuses addresses on this device and private networks, redirects
//   included: such a page fails with WebPageError::localAddress before anything is sent to it.
// - A status outside 200-299 fails with WebPageError::status before any body is read.
// - At most 5,242,880 decoded bytes are kept; when a byte beyond them arrives the transfer stops
//   and `wasCutShort` is set (no failure).
// - The media type is the response's, lowercased, or else guessed from the first bytes (markup
//   within 512 bytes is HTML, valid UTF-8 within 4,096 is plain text). Readable are text/*,
//   application/xhtml+xml, json, xml and javascript, and every +json and +xml type; others fail
//   with WebPageError::unsupportedContentType.
// - Text is decoded as a browser decides (PageEncoding): a byte order mark, else the declared
//   charset when it is known and the body decodes in it, else for text/html a <meta> charset in
//   the first 1,024 bytes, else UTF-8, else Windows-1252 unless the only invalid bytes are a
//   character cut at the very end; nothing decodes: WebPageError::unreadableText.
// - text/html and application/xhtml+xml become Markdown (HTMLMarkdown); other types are returned
//   as decoded. NUL bytes are dropped from every type.
// - Network failures reach the caller as the session's URLError, unchanged. A cancelled token
//   stops the transfer, or the conversion to Markdown, and the call throws CancellationError.
struct WebPageReader {
    static constexpr double requestTimeout = 30;
    static constexpr std::string_view acceptHeader =
        "text/html,application/xhtml+xml,text/markdown;q=0.9,text/plain;q=0.9,*/*;q=0.8";
    static constexpr std::string_view userAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 Safari/605.1.15 Tovu/1";
    static constexpr std::size_t bodyLimit = 5'242'880;

    static WebPage fetch(const platform::URL& url, const platform::CancellationToken& token = {});
    // Through the given session, for tests (one made from sessionConfiguration() with their
    // loopback server admitted).
    static WebPage fetch(platform::URLSession& session, const platform::URL& url,
                         const platform::CancellationToken& token = {});

    // The configuration of the reader's own session: the refusal of non-public addresses on.
    static platform::URLSessionConfiguration sessionConfiguration();
    // The process-wide session `fetch` uses, made on first use from sessionConfiguration().
    static platform::URLSession& session();
};

}  // namespace tovu
