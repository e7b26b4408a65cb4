#pragma once

#include "TovuCore/Agent/HTMLToken.h"
#include "TovuNetwork/URLLoading/URL.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// Turns a fetched HTML page into compact Markdown for a language model to read. Pure, one pass
// over the page's tokens, rendered as the tokenizer cuts them (never all held at once, so the time
// per byte stays flat up to the reader's 5 MiB), any thread; never fails.
//
// Contract:
// - Only the page's main content is rendered when the page marks it: the first "main" element
//   (or element with role "main"), else the one "article" when there is exactly one.
// - Navigation, footers, asides, scripts, styles, media, frames, buttons, selects, dialogs and
//   every element marked hidden (the hidden attribute, aria-hidden "true") are dropped whole.
// - Headings, paragraphs, line breaks, lists, quotations, code blocks, emphasis, links, images and
//   tables become Markdown; inline markers are written only in front of the first word they
//   cover, so empty elements leave nothing.
// - Link and image addresses are made absolute against `baseURL`; only http, https and mailto
//   survive. A link without a usable address keeps its text; an image without one, or without
//   alternative text, is left out.
// - List indents and quotation prefixes stop growing at 16 levels (deeper content flows at that
//   level), so the Markdown of any page stays within a small multiple of its size.
// - `markdown` has no trailing line feed; `title` is the page's first non-empty title element.
struct HTMLMarkdown {
    struct Document {
        std::optional<std::string> title;
        std::string markdown;

        friend bool operator==(const Document&, const Document&) = default;
    };

    static Document convert(std::string_view html, const std::optional<platform::URL>& baseURL);

    // The half-open range of token indices that is rendered.
    static std::pair<std::size_t, std::size_t> contentRange(const std::vector<webpage::HTMLToken>& tokens);
};

}  // namespace tovu
