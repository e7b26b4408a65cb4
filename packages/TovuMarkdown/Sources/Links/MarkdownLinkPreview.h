#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"

#include <cstddef>

#include <functional>
#include <optional>
#include <string>

namespace tovu {

namespace platform {
class URLSession;
}

// A page's title and the bytes of its representative picture, as a link-preview service gives
// them, remembered per address for ten minutes.
//
// Contract:
// - Any thread. The tables sit under one lock that is never held while the source runs; callers
//   asking for one address while its fetch runs wait on that fetch and get its answer, so one
//   address costs one fetch at a time.
// - An answer, none included, is fresh for 600 seconds from the `now` of the call that started
//   its fetch (a `now` before that still counts as fresh). At most 32 answers are kept; a 33rd
//   evicts the one with the earliest time.
// - Failure is never reported: the answer is none.
// - The source is replaceable. The default one reads the page itself (`live`) and gives none
//   without any request under a test runner.
namespace MarkdownLinkPreview {

struct Preview {
    std::optional<std::string> title;
    std::optional<std::string> imageData;

    friend bool operator==(const Preview&, const Preview&) = default;
};

using Source = std::function<std::optional<Preview>(const platform::URL&)>;

inline constexpr double freshSeconds = 600;
inline constexpr std::size_t recentLimit = 32;
// Picture bytes beyond this are not kept: a larger picture gives no `imageData`.
inline constexpr std::size_t maximumImageBytes = 5 * 1024 * 1024;

std::optional<Preview> preview(const platform::URL& url, Date now);
inline std::optional<Preview> preview(const platform::URL& url) { return preview(url, Date::now()); }
// The link fetcher's own read of a page, remembered as a fetch started at `now` would be, so that
// the same page is not read again for its preview. Only while the source in use reads pages the
// way the fetcher does (the default one, or one installed as such); another source's answers
// are its own.
void recordPageRead(const platform::URL& url, std::optional<Preview> preview, Date now);

// One read of the page with the link fetcher's request and limits: the title by the fetcher's
// precedence and the bytes of its og:image or twitter:image, streamed and given up beyond
// `maximumImageBytes`. None when the page gives no card. Blocks; holds one download slot
// (MarkdownDownloadSlot) while it reads. `session` as for the fetcher.
std::optional<Preview> live(const platform::URL& url, platform::URLSession* session = nullptr);

// Installs a source (none restores the default) and returns the earlier one; `readsPages` tells
// that it reads the page as `live` does, so that the fetcher's page reads stand for it. The remembered
// answers go with the old source: fetches still running then are not remembered.
Source setSource(Source source, bool readsPages = false);

}  // namespace MarkdownLinkPreview
}  // namespace tovu
