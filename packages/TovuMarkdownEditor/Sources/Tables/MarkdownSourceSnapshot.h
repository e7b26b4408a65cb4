#pragma once

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuUI/Text/TextSnapshot.h"
#include "TovuUI/Text/TextStorage.h"

#include <string>
#include <vector>

namespace tovu {

// The note's Markdown as a storage with folded tables held it at one moment (what
// MarkdownTableBlocks::markdownSource gave then), taken on the main thread and put together on
// another, so that saving a long note costs the main thread almost nothing.
//
// Contract:
// - take() runs on the main thread: it copies the storage's units once (TextSnapshot, a memcpy:
//   a few milliseconds for ten megabytes) and keeps each table's Markdown (an edited table is
//   written by the grid writer here); it converts nothing.
// - utf8() converts a stretch at a time, holding the UTF-8 and one stretch of UTF-16 besides the
//   snapshot, not a second copy of the whole note.
// - Immutable once taken: markdown() and utf8() may run on any thread, at any later time, and give
//   the text as it stood at take(), byte for byte what markdownSource gave then.
class MarkdownSourceSnapshot {
public:
    static MarkdownSourceSnapshot take(const ui::TextStorage& storage);

    std::u16string markdown() const;
    std::string utf8() const;

private:
    ui::TextSnapshot units_;
    std::vector<MarkdownSourceSegment> segments_;
};

}  // namespace tovu
