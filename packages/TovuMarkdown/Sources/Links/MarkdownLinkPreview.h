#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <functional>
#include <optional>
#include <string>

namespace tovu {

// A page's title and picture as a system link-preview service would give them. There is no such
// service here: the source is replaceable, and the default one gives none.
namespace MarkdownLinkPreview {

struct Preview {
    std::optional<std::string> title;
    bool hasImageData = false;
};

using Source = std::function<std::optional<Preview>(const platform::URL&)>;

// Asks the current source; none without one.
std::optional<Preview> preview(const platform::URL& url);
// Installs a source (none restores the default, which gives none) and returns the earlier one.
Source setSource(Source source);

}  // namespace MarkdownLinkPreview
}  // namespace tovu
