#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/Utf16Text.h"

namespace tovu {

// A plain web link in note text: its http or https address (with a host) and the range of the
// whole construct, a bare address or a Markdown link with its brackets and parentheses.
struct MarkdownWebLink {
    platform::URL url;
    platform::Utf16Range range;

    friend bool operator==(const MarkdownWebLink&, const MarkdownWebLink&) = default;
};

}  // namespace tovu
