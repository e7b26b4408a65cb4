#include "TovuCore/History/NoteHistoryView.h"

#include <unordered_set>

namespace tovu {

int NoteHistoryView::Row::identity() const {
    if (const auto* line = std::get_if<HistoryLineDiff::Line>(&content)) {
        return line->id;
    }
    return ~std::get<Gap>(content).id;
}

NoteHistoryView::Preview NoteHistoryView::makePreview(std::string entryID, std::string_view current,
                                                      std::string version) {
    using Kind = HistoryLineDiff::Line::Kind;
    const std::vector<HistoryLineDiff::Line> lines = HistoryLineDiff::lines(current, version);
    std::unordered_set<int> context;
    for (const auto& line : lines) {
        if (line.kind != Kind::same) {
            for (int offset = -2; offset <= 2; ++offset) {
                context.insert(line.id + offset);
            }
        }
    }
    Preview preview{std::move(entryID), std::move(version), {}, 0, 0};
    int hidden = 0;
    for (const auto& line : lines) {
        const bool shown = line.kind != Kind::same || context.empty() || context.contains(line.id);
        if (!shown) {
            ++hidden;
            continue;
        }
        if (hidden > 0) {
            preview.rows.push_back({Gap{line.id, hidden}});
            hidden = 0;
        }
        preview.rows.push_back({line});
        preview.removed += line.kind == Kind::removed ? 1 : 0;
        preview.restored += line.kind == Kind::restored ? 1 : 0;
    }
    if (hidden > 0) {
        preview.rows.push_back({Gap{static_cast<int>(lines.size()), hidden}});
    }
    return preview;
}

}  // namespace tovu
