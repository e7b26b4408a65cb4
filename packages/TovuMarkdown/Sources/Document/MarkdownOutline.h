#pragma once

#include "TovuMarkdown/Document/MarkdownInlineText.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A note's headings for its outline, each title shown without markup, and the move of a
// heading's whole section to another place.
namespace tovu {

struct MarkdownHeading {
    int level = 1;
    std::string text;  // the heading's content trimmed, never empty
    platform::Utf16Range range;

    int64_t id() const { return range.location; }

    // The heading a reference names: a heading text, or a path "A#B" where B is the first heading
    // anywhere inside A's section; compared by their link forms.
    static std::optional<MarkdownHeading> target(std::string_view reference,
                                                 const std::vector<MarkdownHeading>& headings);
    // Lower case, ":#|^[]%" as spaces, white space collapsed and trimmed.
    static std::string linkForm(std::string_view text);

    friend bool operator==(const MarkdownHeading&, const MarkdownHeading&) = default;
};

struct MarkdownOutlineItem {
    MarkdownHeading heading;
    MarkdownAttributedText title;  // the heading rendered inline, without links
    std::string plainTitle;

    explicit MarkdownOutlineItem(MarkdownHeading heading);
    int64_t id() const { return heading.id(); }
    friend bool operator==(const MarkdownOutlineItem&, const MarkdownOutlineItem&) = default;
};

struct MarkdownOutline {
    // Headings in document order, leaving out those inside comments and HTML comment blocks.
    static std::vector<MarkdownHeading> outline(std::u16string_view text);
    static std::vector<MarkdownOutlineItem> outlineItems(std::u16string_view text);
    // HTML comment blocks that start a line (after at most three spaces) outside code blocks.
    static std::vector<platform::Utf16Range> htmlCommentBlocks(std::u16string_view text,
                                                               const std::vector<platform::Utf16Range>& codeRanges);
};

struct MarkdownOutlineSections {
    // The index after the section of heading `index`: the next heading of the same or a higher
    // level, or the number of headings.
    static std::size_t end(std::size_t index, const std::vector<MarkdownHeading>& headings);
    // The edit that moves heading `section`'s section before heading `target`, or to the end for
    // none; none when the move is impossible or changes nothing. `markdownSource` gives the Markdown
    // of a stretch of the stored text (the text itself by default).
    static std::optional<MarkdownEdit> move(
        std::size_t section, std::optional<std::size_t> target, const std::vector<MarkdownHeading>& headings,
        std::u16string_view text, const std::function<std::u16string(platform::Utf16Range)>& markdownSource = nullptr);
};

}  // namespace tovu
