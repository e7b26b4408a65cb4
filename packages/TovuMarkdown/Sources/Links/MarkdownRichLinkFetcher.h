#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

struct MarkdownMapPlace;

// Turns a web address into a filled link card. A map link becomes a place card: a short link is
// followed first, an Apple Maps place is completed by the place lookup, a Google Maps place is
// named from the link preview. Any other page is fetched with a browser-like request
// through the process's network session, at most 1 MiB of it is read, and the card comes from its
// meta tags, icon links and title. A bot-check page gives no card. What the page leaves thin is
// completed from the link preview source. Every operation blocks its caller and may run on any
// thread; nothing is kept between calls.
namespace MarkdownRichLinkFetcher {

inline constexpr double requestTimeout = 15;
inline constexpr std::string_view acceptHeader = "text/html,application/xhtml+xml";
inline constexpr std::string_view userAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 Safari/605.1.15 Tovu/1";
inline constexpr std::size_t maximumPageBytes = 1'048'576;
inline constexpr std::size_t initialPageBuffer = 65'536;

// The card for the address, or none when nothing could be fetched. Map links take the map road;
// a short link that leads to no place gives none and is never fetched as a page. Only http and https
// addresses are requested. `reloading` would bypass a page cache; there is none here. A
// cancelled token stops the transfer and gives none. `session` is the one to fetch through (the
// agent's refuses private addresses), the process's shared one when none is given; with a
// session of the caller's no link preview is asked for, since previews read through the shared one.
std::optional<MarkdownRichLink> fetch(const platform::URL& url, bool reloading = false,
                                      const platform::CancellationToken& token = {},
                                      platform::URLSession* session = nullptr);
// Where a map short link leads: the final address after redirects (a HEAD request, a GET for the
// older Google short host), a consent page unwrapped to its target. None on any failure.
std::optional<platform::URL> resolvedShortLink(const platform::URL& url, const platform::CancellationToken& token = {},
                                               platform::URLSession* session = nullptr);
// The "continue" target of a Google consent page when it is an http or https address; any other
// URL unchanged.
platform::URL unwrappedConsentRedirect(const platform::URL& url);
// The card of a map link, or none when the address is no map link. An Apple place is completed
// by MarkdownPlaceLookup::details (its name, its identifier); a nameless one is a "Dropped Pin".
std::optional<MarkdownRichLink> placeCard(const platform::URL& url);
// The card of a Google Maps link, named from its preview title ("Café Central · Coffee shop ·
// Google Maps" gives the title "Café Central" and the description "Coffee shop").
MarkdownRichLink googleCard(const platform::URL& url, const MarkdownMapPlace& place);

// The block text of the fetched card, or of the placeholder card when nothing was fetched.
std::string markdown(const platform::URL& url, const platform::CancellationToken& token = {});
// The card read from the page itself, before any preview fallback.
std::optional<MarkdownRichLink> pageCard(const platform::URL& url, bool reloading = false,
                                         const platform::CancellationToken& token = {},
                                         platform::URLSession* session = nullptr);
// The card completed from the link preview source when it is missing, thinly titled or without a
// picture; the card unchanged (or none) when the preview adds nothing.
std::optional<MarkdownRichLink> withLinkPreviewFallback(std::optional<MarkdownRichLink> card, const platform::URL& url);

// The card a page's head markup describes, relative references resolved against the page's
// address. Never fails; a head cut anywhere still gives what it holds.
MarkdownRichLink metadata(std::string_view html, const platform::URL& pageURL);
// Whether a title is that of a bot check or block page ("Just a moment…" and the like).
bool isBotChallenge(std::string_view title);
// Whether a title says nothing beyond the address: empty, the host, the host without "www.", or
// the address itself.
bool isThinTitle(std::string_view title, const platform::URL& url);

// A page's bytes as text: the declared charset through ICU when it is not UTF-8, else UTF-8,
// else ISO Latin 1. `contentType` is the response's header value, when there is one.
std::optional<std::string> decodedPage(std::string_view bytes, std::optional<std::string_view> contentType);

}  // namespace MarkdownRichLinkFetcher
}  // namespace tovu
