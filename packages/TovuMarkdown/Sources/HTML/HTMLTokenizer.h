#pragma once

#include "TovuMarkdown/HTML/HTMLEntities.h"
#include "TovuMarkdown/HTML/HTMLToken.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovu::html {

// Cuts HTML into a flat list of tokens: the one tokenizer of the tree, behind the web page
// reader's Markdown and the paste importer's tree. It builds no tree and fails only when stopped:
// malformed markup degrades to text or is dropped. Pure, one forward pass over the bytes, any thread; time
// linear in the input.
//
// Contract:
// - A "<" opens a tag only when a letter follows it (or "/" and a letter for an end tag);
//   otherwise it is text. A tag without ">" runs to the end of the input and still counts.
// - Comments, doctypes, CDATA sections and processing instructions give nothing; one that is
//   never closed ends the scan, and the tokens before it stand.
// - The content of script, style, title, textarea, noscript and xmp is skipped up to the
//   element's end tag (matched without regard to case, and only as a whole name), or to the end
//   of the input. A script's end is found as browsers find it: an end tag inside a "<!--" run
//   that holds a "<script" start does not end it (the "-->" ends that run).
// - `title` is the first title element whose content, decoded and with its white space collapsed,
//   is not empty.
// - Attribute names are lowercased; only the reader's kept ones are stored, each with its first
//   value. Text and attribute values are decoded in the reader's reading (HTMLEntities.h), so
//   they are well-formed UTF-8 without NUL bytes.
struct HTMLTokenizer {
    // What a reader keeps of the markup. The set must outlive the scan; a kept name is lowercase
    // and at most 16 bytes long.
    struct Options {
        const std::unordered_set<std::string_view>& keptAttributes;
        HTMLEntities::Reading references;
    };

    struct Scan {
        std::vector<HTMLToken> tokens;
        std::optional<std::string> title;
    };

    static const std::unordered_set<std::string_view>& rawTextElements();

    static Scan scan(std::string_view html, const Options& options);
    // The same tokens handed to `sink` one at a time as they are cut, none kept (the sink may move
    // from the token); returns the title. A page's text of megabytes in one token is decoded in
    // pieces, with a look at `cancellation` before each: the scan fails with
    // platform::CancellationError once it is cancelled (the sink looks at it between tokens).
    static std::optional<std::string> scan(std::string_view html, const Options& options,
                                           const std::function<void(HTMLToken&&)>& sink,
                                           const platform::CancellationToken& cancellation = {});
};

}  // namespace tovu::html
