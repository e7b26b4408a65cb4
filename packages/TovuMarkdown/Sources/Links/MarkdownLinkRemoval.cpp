/*
 * Finds the link or wikilink at a location and builds the edit that replaces its whole source with
 * its label. `link` supplies the two ranges that `edit` takes, and both refer to the same text.
 */
#include "TovuMarkdown/Links/MarkdownLinkRemoval.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

namespace tovu::MarkdownLinkRemoval {

std::optional<MarkdownRemovableLink> link(int64_t location, std::u16string_view text) {
    if (location < 0 || location >= static_cast<int64_t>(text.size())) return std::nullopt;
    // Only the paragraph around the location is parsed, not the whole document.
    const auto paragraph = platform::paragraphRange(text, {location, 0});
    const auto none = MarkdownBlocks::none();
    for (const auto& span : MarkdownDocumentParser::parse(text, paragraph, &none)) {
        const auto kind = span.kind.kind;
        if (kind != MarkdownSpanKind::Case::link && kind != MarkdownSpanKind::Case::wikilink) continue;
        // A span whose content fills its whole range has no markup to strip, so the search goes
        // on.
        if (!span.range.contains(location) || span.contentRange == span.range) continue;
        return MarkdownRemovableLink{span.range, span.contentRange};
    }
    return std::nullopt;
}

std::optional<MarkdownEdit> edit(const MarkdownRemovableLink& link, std::u16string_view text,
                                 platform::Utf16Range selection) {
    if (link.range.location < 0 || link.range.end() > static_cast<int64_t>(text.size())) return std::nullopt;
    const auto label = platform::clampedRange(link.label, text);
    std::u16string replacement(platform::substring(text, label));
    const auto kept = static_cast<int64_t>(replacement.size());
    platform::Utf16Range after = selection;
    if (link.range.location >= selection.end()) {
        after = selection;
    } else if (selection.location < link.range.end()) {
        // A selection overlapping the link collapses to a caret just after the label.
        after = {link.range.location + kept, 0};
    } else {
        // With a 20-unit link at 10 and a 4-unit label, a selection at 40 moves to 24.
        after = {selection.location + kept - link.range.length, selection.length};
    }
    return MarkdownEdit{link.range, std::move(replacement), after};
}

}  // namespace tovu::MarkdownLinkRemoval
