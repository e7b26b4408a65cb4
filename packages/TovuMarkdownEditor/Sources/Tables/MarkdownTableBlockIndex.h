#pragma once

#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextStorage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovu {

// Where the folded table blocks (runs of markdownTableBlock holding a table attachment) and the
// U+FFFC characters of a text lie, so that reading a note's Markdown back walks its blocks rather
// than every attribute run of a long, styled note.
//
// Contract:
// - `in` reads a storage or an attributed string whole: the table runs as the storage's
//   enumeration of the key gives them (neighbours with equal values merged), in order.
// - `keep(storage)` gives a storage an index of its own, once (later calls do nothing). It hears
//   each batch of the storage's edits and re-reads only the stretch the batch touched, together
//   with the table runs that reach or touch it; it lives as long as the storage does (the
//   storage's observer list holds it).
// - `kept(storage)` is that index only while it equals what `in` reads: null for a storage that
//   has none, and while the storage is inside a batch or notifying its observers (edits it may not
//   have heard yet).
// - Main thread only, like the storage; `keep` and `kept` may be called on any storage.
class MarkdownTableBlockIndex {
public:
    struct Table {
        ui::Utf16Range range;
        std::shared_ptr<MarkdownTableBlockAttachment> attachment;
        friend bool operator==(const Table&, const Table&) = default;
    };

    static MarkdownTableBlockIndex in(const ui::TextStorage& storage);
    static MarkdownTableBlockIndex in(const ui::AttributedString& text);

    static void keep(ui::TextStorage& storage);
    static const MarkdownTableBlockIndex* kept(const ui::TextStorage& storage);

    // In order, not overlapping.
    const std::vector<Table>& tables() const { return tables_; }
    // Every U+FFFC, inside table runs or not, in order.
    const std::vector<std::int64_t>& objectReplacements() const { return objects_; }

    friend bool operator==(const MarkdownTableBlockIndex& a, const MarkdownTableBlockIndex& b) {
        return a.tables_ == b.tables_ && a.objects_ == b.objects_;
    }

private:
    class Kept;

    void update(const ui::TextStorage& storage, const ui::TextStorageEdit& edit);

    std::vector<Table> tables_;
    std::vector<std::int64_t> objects_;
};

}  // namespace tovu
