#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"

#include <functional>
#include <optional>
#include <string>

namespace tovu {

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
// - The source is replaceable; the default one gives none (a service of its own comes later).
namespace MarkdownLinkPreview {

struct Preview {
    std::optional<std::string> title;
    std::optional<std::string> imageData;

    friend bool operator==(const Preview&, const Preview&) = default;
};

using Source = std::function<std::optional<Preview>(const platform::URL&)>;

inline constexpr double freshSeconds = 600;
inline constexpr std::size_t recentLimit = 32;

std::optional<Preview> preview(const platform::URL& url, Date now);
inline std::optional<Preview> preview(const platform::URL& url) { return preview(url, Date::now()); }
// Installs a source (none restores the default) and returns the earlier one. The remembered
// answers go with the old source: fetches still running then are not remembered.
Source setSource(Source source);

}  // namespace MarkdownLinkPreview
}  // namespace tovu
