#pragma once

#include "TovuCore/AgentWebReader/HTMLToken.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovu::webpage {

// Cuts a fetched page into a flat list of tokens for the page reader's Markdown rendering. It
// builds no tree and never fails: malformed markup degrades to text or is dropped. Pure, one
// forward pass over the bytes, any thread.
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
// - Attribute names are lowercased; only the kept ones are stored, each with its first value.
struct HTMLTokenizer {
    struct Scan {
        std::vector<HTMLToken> tokens;
        std::optional<std::string> title;
    };

    static const std::unordered_set<std::string_view>& rawTextElements();
    static const std::unordered_set<std::string_view>& keptAttributes();

    static Scan scan(std::string_view html);
    // The same tokens handed to `sink` one at a time as they are cut, none kept (the sink may move
    // from the token); returns the title.
    static std::optional<std::string> scan(std::string_view html, const std::function<void(HTMLToken&&)>& sink);
};

}  // namespace tovu::webpage
