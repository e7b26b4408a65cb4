#pragma once

#include <string>
#include <variant>
#include <vector>

#include "TovuCore/History/HistoryLineDiff.h"

namespace tovu {

// The version history sheet's model, without any toolkit: what the sheet shows and does. A Qt
// dialog in TovuUI draws it.
class NoteHistoryView {
public:
    // A run of unchanged lines folded into one row; `id` is the position of the first line after it.
    struct Gap {
        int id = 0;
        int count = 0;
        friend bool operator==(const Gap&, const Gap&) = default;
    };

    // One row of the preview: a line of the diff, or a folded run.
    struct Row {
        std::variant<HistoryLineDiff::Line, Gap> content;

        // Lines keep their own id; gaps take the complement of theirs, so they never collide.
        int identity() const;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Preview {
        std::string entryID;
        std::string text;  // the version's whole text, which a restore writes back
        std::vector<Row> rows;
        int removed = 0;
        int restored = 0;
        friend bool operator==(const Preview&, const Preview&) = default;
    };

    // The diff of the current text against the version, with every changed line keeping two
    // unchanged lines of context on each side and longer unchanged runs folded.
    static Preview makePreview(std::string entryID, std::string_view current, std::string version);
};

}  // namespace tovu
