#pragma once

#include "TovuMarkdown/HTML/HTMLToken.h"
#include "TovuMarkdown/HTML/HTMLTokenizer.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// Turns a fetched HTML page into compact Markdown for a language model to read. Pure, one pass
// over the page's tokens, rendered as the tokenizer cuts them (never all held at once), any
// thread. Time is linear in the page's size whatever its markup: every token costs work bounded by
// its own size and what it writes, and what it writes is bounded (below). Fails only with
// platform::CancellationError, once the token is cancelled (looked at every few thousand tokens,
// and while the tables and blocks left open at the end are written).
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
//   survive, and none longer than 64 KiB. A link without a usable address keeps its text; an
//   image without one, or without alternative text, is left out.
// - Links do not nest: a link start ends an open link, as in a browser, and the emphasis inside
//   the ended link goes on after it.
// - At most 12 emphasis marks are open at once, and at most 3 identical marks (the same element
//   and address); starts beyond them write nothing and their ends close nothing. A link is never
//   held back, whatever is open around it: it is always written with its address. An emphasis
//   inside an open one of the same marker writes no marker of its own. A mark left open across
//   blocks is written again in front of the first word of each following block, in at most 32
//   blocks.
// - A table inside a table cell is read as the text of its cells, joined by spaces, in that cell;
//   tables nested in it are flattened the same way, each cell's text written once.
// - List indents and quotation prefixes stop growing at 16 levels (deeper content flows at that
//   level).
// - The Markdown is never longer than outputLimit() of the page's size plus what making its
//   addresses absolute adds; only markup built to amplify (thousands of tiny lines under deep
//   prefixes, one wide table row over many short ones) reaches that, and its Markdown ends there,
//   at the end of a line.
// - `markdown` has no trailing line feed; `title` is the page's first non-empty title element.
struct HTMLMarkdown {
    struct Document {
        std::optional<std::string> title;
        std::string markdown;

        friend bool operator==(const Document&, const Document&) = default;
    };

    static Document convert(std::string_view html, const std::optional<platform::URL>& baseURL,
                            const platform::CancellationToken& cancellation = {});

    // Twice the page's size, and 4 KiB for a small page's prefixes and markers.
    static constexpr std::size_t outputLimit(std::size_t htmlBytes) { return 2 * htmlBytes + 4096; }

    // How the reader cuts a page into tokens: the attributes it reads (addresses, alternative text,
    // what hides an element, a list's start) and references read as a page's.
    static const html::HTMLTokenizer::Options& tokenizing();

    // The half-open range of token indices that is rendered.
    static std::pair<std::size_t, std::size_t> contentRange(const std::vector<html::HTMLToken>& tokens);
};

}  // namespace tovu
