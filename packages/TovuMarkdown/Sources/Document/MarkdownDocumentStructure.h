#pragma once

#include "TovuMarkdown/Document/MarkdownBlocks.h"

#include <optional>
#include <vector>

// The block index of the note open in the editor, kept current while the user types: after each
// edit only the block or line the edit touched is rescanned, up to the first line start where the
// old structure is certain to resume; later blocks are shifted. Footnote numbers are shifted at
// once and rescanned on request a moment later. Owned by one text view; not for concurrent use.
namespace tovu {

class MarkdownDocumentStructure {
public:
    struct MaintenanceWork {
        int64_t searchedBlocks = 0;  // bisection steps
        int64_t comparedBlocks = 0;
        int64_t copiedBlocks = 0;
        int64_t scannedUTF16 = 0;
        friend bool operator==(const MaintenanceWork&, const MaintenanceWork&) = default;
    };

    const MarkdownBlocks& blocks() const { return blocks_; }
    const std::vector<MarkdownCodeBlock>& codeBlocks() const { return blocks_.code; }
    int64_t length() const { return length_; }
    bool footnotesNeedRefresh() const { return footnotesNeedRefresh_; }
    const MaintenanceWork& lastMaintenanceWork() const { return work_; }

    // Full rebuild for a newly attached text.
    void reset(std::u16string_view text);
    // After a change of characters: the edited range in the new text, the change in length and
    // the new text. Answers the range whose block structure was examined. A length that does
    // not add up, or a range past the text, repairs the index by a full reset and answers the
    // whole text.
    Utf16Range apply(Utf16Range editedRange, int64_t delta, std::u16string_view text);
    // Rescans the footnotes; answers the paragraphs whose footnote marks changed.
    std::vector<Utf16Range> refreshFootnotes(std::u16string_view text);

    // The blocks that start before the range's end and end after its start, with all footnotes.
    MarkdownBlocks blocks(Utf16Range intersecting) const;
    std::vector<MarkdownCodeBlock> codeBlocks(Utf16Range intersecting) const;

private:
    MarkdownBlocks blocks_;
    int64_t length_ = 0;
    bool footnotesNeedRefresh_ = false;
    MaintenanceWork work_;

    void noteFootnoteEdit(Utf16Range edited, int64_t delta, std::u16string_view text);
    std::optional<Utf16Range> unchangedContentRange(Utf16Range edited, std::u16string_view text);
    std::optional<int64_t> blockStart(int64_t position, const std::vector<MarkdownCodeBlock>& code,
                                      const std::vector<MarkdownCommentBlock>& comments, bool countingItsStart);
};

}  // namespace tovu
