#pragma once

#include "TovuMarkdown/Tables/MarkdownTableGrid.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextStorage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// A stretch of a possibly folded storage and the Markdown it stands for: its own characters when
// `folded` is none, else `folded` (a table's text; empty for a stray U+FFFC).
struct MarkdownSourceSegment {
    ui::Utf16Range storageRange;
    std::optional<std::u16string> folded;

    friend bool operator==(const MarkdownSourceSegment&, const MarkdownSourceSegment&) = default;
};

// What the table view asks of the grid at its focused cell.
enum class MarkdownTableBlockStructureAction {
    insertRowAbove,
    insertRowBelow,
    deleteRow,
    insertColumnBefore,
    insertColumnAfter,
    deleteColumn,
};

// Folding the pipe tables of the editor's storage into one short paragraph each (EM SPACE, LF,
// invisible, as tall as the table's block) carrying its MarkdownTableBlockAttachment under
// markdownTableBlock, and reading the note's Markdown back from such a storage.
//
// Contract:
// - Main thread only. install() edits in one batch; a storage already folded holds no pipe
//   tables and is left alone (apart from orphan removal).
// - markdownSource() of a freshly folded storage is the storage's text before folding, byte for
//   byte, except that U+FFFC, which the editor never keeps, is gone. An edited table is written
//   by the grid writer, ending in LF.
// - The segments cover the whole string in order without gaps or overlaps. A storage with a kept
//   MarkdownTableBlockIndex is read through it, in time proportional to its blocks; any other is
//   read whole.
namespace MarkdownTableBlocks {

void install(ui::TextStorage& storage);
std::u16string markdownSource(const ui::TextStorage& storage);
std::u16string markdownSource(const ui::AttributedString& text);
std::vector<MarkdownSourceSegment> sourceSegments(const ui::TextStorage& storage);
std::vector<MarkdownSourceSegment> sourceSegments(const ui::AttributedString& text);
// The Markdown of a text of `length` units cut into `parts`: each folded part's text, and for the
// others what `appendUnits` appends of the text's units in their range.
std::u16string joined(std::int64_t length, const std::vector<MarkdownSourceSegment>& parts,
                      const std::function<void(ui::Utf16Range, std::u16string&)>& appendUnits);
bool containsTableBlocks(const ui::TextStorage& storage);
// Deletes every U+FFFC that carries no table attachment.
void scrubOrphanObjectReplacements(ui::TextStorage& storage);
// The folded paragraph of one table.
ui::AttributedString attributedBlock(const std::shared_ptr<MarkdownTableBlockAttachment>& attachment);

// The grid after the action at (row, column); deleting the only row does nothing.
void apply(MarkdownTableBlockStructureAction action, MarkdownTableGrid& grid, std::int64_t row, std::int64_t column);

}  // namespace MarkdownTableBlocks

}  // namespace tovu
