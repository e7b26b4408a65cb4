#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A short piece of a note's inline Markdown (a heading, a reminder line) as display text: the
// syntax gone, emphasis, strong, code, strikethrough and links kept as runs. Comments, inline
// HTML tags, highlights and wiki links of the note dialect are rewritten first; the rest is read
// by cmark-gfm as inline text only, with every blank kept.
namespace tovu {

struct MarkdownAttributedText {
    struct Intent {
        enum class Kind { emphasis, strong, code, strikethrough, link };
        Kind kind = Kind::emphasis;
        int id = 0;               // tells two neighbouring elements of one kind apart
        std::string destination;  // links only
        friend bool operator==(const Intent&, const Intent&) = default;
    };
    struct Run {
        platform::Utf16Range range;
        std::vector<Intent> intents;  // outermost first
        bool has(Intent::Kind kind) const;
        std::optional<std::string> link() const;
        friend bool operator==(const Run&, const Run&) = default;
    };

    std::u16string text;
    std::vector<Run> runs;  // only stretches that carry something, in text order

    std::string plain() const;
    // The same text with every link intent removed.
    MarkdownAttributedText withoutLinks() const;
    // The text as HTML, elements nested as they were read (for comparing with other renderers).
    std::string html() const;

    friend bool operator==(const MarkdownAttributedText&, const MarkdownAttributedText&) = default;
};

struct MarkdownInlineText {
    static MarkdownAttributedText attributed(std::string_view text);
    // Only the CommonMark inline reading with strikethrough, none of the note rewrites; none when
    // cmark-gfm cannot read the text.
    static std::optional<MarkdownAttributedText> commonMarkInline(std::string_view text);
    static std::string plain(std::string_view text);
    // Comments dropped, "<br>" as a space, supported tags dropped, "==" highlight runs and a
    // colour emoji after the opening run dropped.
    static std::string replacingObsidianSyntax(std::string_view text);
    // "[[Note|Shown]]" and "![[file]]" as their shown text, escaped so it stays literal.
    static std::string replacingWikilinks(std::string_view text);
};

}  // namespace tovu
