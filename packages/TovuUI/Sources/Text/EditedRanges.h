#pragma once

#include "TovuUI/Text/TextStorage.h"

#include <vector>

namespace tovu::ui {

// The stretches of a text storage edited since a reader last took them, for readers that keep
// something found in the text (blocks, views over it) and read again only what changed. The
// stretches stay apart, so that two edits far from each other cost their own lengths to read
// again, not everything between them (a key at the top of a long note and a styling step far
// below it), and each moves with the edits after it, as the text does.
//
// Contract: `edited` takes each edit of the storage in order, as its observer hears them; the
// stretches are in the text as it is after the last one. Stretches that meet or overlap become
// one; beyond `most` stretches they all become the one stretch covering them, which is read
// whole. Not thread-safe: one reader on the storage's thread.
class EditedRanges {
public:
    static constexpr std::size_t most = 32;

    void edited(const TextStorageEdit& edit);
    bool empty() const { return ranges_.empty(); }
    // The stretches in text order, and none left.
    std::vector<Utf16Range> take();
    void clear() { ranges_.clear(); }

private:
    std::vector<Utf16Range> ranges_;  // in order, apart from one another
};

}  // namespace tovu::ui
