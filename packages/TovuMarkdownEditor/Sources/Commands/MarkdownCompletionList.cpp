/*
 * Shows completion items in a floating panel and keeps one of them selected. show stores the
 * items, sizes and places the panel, lays out the scrolled rows and selects the first row when the
 * items are new. The rows view keeps no state of its own: it reads the items and the selection
 * from the list while drawing and reports clicks back to it. Every change of selection goes
 * through select, which scrolls the row into view and asks for a redraw; hiding clears items and
 * selection together.
 */
#include "TovuMarkdownEditor/Commands/MarkdownCompletionList.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

#include <algorithm>

namespace tovu {

namespace {

constexpr double titleSize = 13;
constexpr double subtitleSize = 11;
constexpr double rowInset = 10;
constexpr double titleSubtitleSpacing = 1;

// One line of a label, cut at its tail with an ellipsis to fit the width.
ui::TextLine fitted(const std::string& text, const ui::Font& font, const ui::ColorValue& color, double available) {
    const ui::Attributes attributes{{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), color}};
    std::u16string units = platform::toUTF16(text);
    ui::TextLine line(ui::AttributedString(units, attributes), font);
    if (line.width() <= available) return line;
    // The cut leaves no room for the ellipsis yet, so it is only the starting point from which the
    // loop drops one unit at a time.
    const auto cut = static_cast<std::size_t>(std::max<int64_t>(0, line.indexAt(available)));
    for (std::size_t keep = std::min(cut, units.size());; --keep) {
        std::u16string shortened = units.substr(0, keep);
        // A cut between the two halves of a surrogate pair would leave a lone high half, so that
        // half goes too.
        if (!shortened.empty() && shortened.back() >= 0xD800 && shortened.back() <= 0xDBFF) shortened.pop_back();
        shortened += u"\u2026";
        ui::TextLine candidate(ui::AttributedString(shortened, attributes), font);
        // With nothing kept, the bare ellipsis is returned even if it is too wide; this also ends
        // the loop before the unsigned counter can wrap.
        if (candidate.width() <= available || keep == 0) return candidate;
    }
}

}  // namespace

// Draws the rows: the selected one on the selection colour, the title 13 points, the subtitle 11
// points in the secondary colour; a click selects and accepts its row.
class MarkdownCompletionRowsView final : public ui::View {
public:
    explicit MarkdownCompletionRowsView(MarkdownCompletionList& list) : list_(list) {}

    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override {
        const double rowHeight = list_.rowHeight();
        const double textWidth = frame().width() - 2 * rowInset;
        for (std::size_t row = 0; row < list_.items_.size(); ++row) {
            const ui::Rect rect{0, rowHeight * static_cast<double>(row), frame().width(), rowHeight};
            // Only rows touching the dirty area are measured and drawn, which spares long lists
            // the text fitting.
            if (!rect.intersects(dirty)) continue;
            const bool selected = list_.selectedRow_ == row;
            if (selected) {
                context.setFillColor(ui::SystemColors::selectedContentBackground());
                ui::Path highlight;
                highlight.addRoundedRect(rect.insetBy(4, 0), 4, 4);
                context.fill(highlight);
            }
            const auto& item = list_.items_[row];
            const ui::ColorValue titleColor =
                selected ? ui::ColorValue(ui::Color::white()) : ui::ColorValue(ui::SystemColors::label());
            const ui::ColorValue subtitleColor = selected ? ui::ColorValue(ui::Color::white().withAlpha(0.8))
                                                          : ui::ColorValue(ui::SystemColors::secondaryLabel());
            const auto title = fitted(item.title, ui::Font::system(titleSize), titleColor, textWidth);
            double height = title.ascent() + title.descent();
            std::optional<ui::TextLine> subtitle;
            if (item.hasSubtitle()) {
                subtitle = fitted(*item.subtitle, ui::Font::system(subtitleSize), subtitleColor, textWidth);
                height += titleSubtitleSpacing + subtitle->ascent() + subtitle->descent();
            }
            // The labels are centred as one block.
            double top = rect.y() + (rowHeight - height) / 2;
            // Text is placed by its baseline, hence the added ascent. In a row 22 high, a title 16
            // high starts at 3.
            context.drawTextLine(title, {rowInset, top + title.ascent()});
            top += title.ascent() + title.descent() + titleSubtitleSpacing;
            if (subtitle) context.drawTextLine(*subtitle, {rowInset, top + subtitle->ascent()});
        }
    }

    void mouseDown(const ui::MouseEvent& event) override {
        const auto point = convertFromRoot(event.location);
        // Converting a negative quotient to an unsigned row would be undefined, so points above
        // the rows are dropped first.
        if (point.y < 0) return;
        const auto row = static_cast<std::size_t>(point.y / list_.rowHeight());
        if (row < list_.items_.size()) list_.rowClicked(row);
    }

private:
    MarkdownCompletionList& list_;
};

MarkdownCompletionList::MarkdownCompletionList() : panel_({width, 100}) {
    auto* root = panel_.host().rootView();
    // The height of 100 is provisional; show sets the panel's real frame and layout then resizes
    // the scroll view.
    auto scroll = std::make_unique<ui::ScrollView>(ui::Rect{0, verticalInset, width, 100 - 2 * verticalInset});
    scrollView_ = static_cast<ui::ScrollView*>(root->addSubview(std::move(scroll)));
    // The view tree owns both views and the members only point at them. The rows view refers back
    // to this list, which is why the list must stay at one address.
    rows_ = static_cast<MarkdownCompletionRowsView*>(
        scrollView_->setDocumentView(std::make_unique<MarkdownCompletionRowsView>(*this)));
}

MarkdownCompletionList::~MarkdownCompletionList() = default;

// One height serves all rows, so a row's place is a plain multiple and a click maps to a row by
// division.
double MarkdownCompletionList::rowHeight() const {
    const bool anySubtitle =
        std::any_of(items_.begin(), items_.end(), [](const auto& item) { return item.hasSubtitle(); });
    return anySubtitle ? subtitledRowHeight : plainRowHeight;
}

std::optional<MarkdownCompletionItem> MarkdownCompletionList::selection() const {
    if (!selectedRow_ || *selectedRow_ >= items_.size()) return std::nullopt;
    return items_[*selectedRow_];
}

void MarkdownCompletionList::hide() {
    panel_.orderOut();
    // With the items forgotten, showing the same ones again counts as a change and selects the
    // first row.
    items_.clear();
    selectedRow_.reset();
}

void MarkdownCompletionList::layout() {
    const double height = rowHeight() * static_cast<double>(items_.size());
    scrollView_->setFrame({0, verticalInset, width, panel_.frame().height() - 2 * verticalInset});
    rows_->setFrame({0, 0, width, height});
    rows_->setNeedsDisplay();
}

void MarkdownCompletionList::show(std::vector<MarkdownCompletionItem> items, const ui::Rect& anchor) {
    if (items.empty()) {
        if (panel_.isVisible()) hide();
        return;
    }
    // Compared before the move below overwrites the old items.
    const bool changed = items != items_;
    items_ = std::move(items);

    // Uses the new items, since they decide the row height: 3 plain rows give 3 * 22 + 8 = 74, and
    // 12 subtitled ones stop at 9 * 38 + 8 = 350.
    const double height = rowHeight() * static_cast<double>(std::min(items_.size(), visibleRows)) + 2 * verticalInset;
    double x = anchor.minX();
    double y = anchor.maxY() + anchorGap;
    const auto screens = ui::Panel::screens();
    const auto screen = std::find_if(screens.begin(), screens.end(), [&](const ui::Screen& s) {
        // The second test catches a caret rectangle without width, which may intersect nothing.
        return s.frame.intersects(anchor) || s.frame.contains(anchor.origin);
    });
    const ui::Screen* chosen = screen != screens.end() ? &*screen : (screens.empty() ? nullptr : &screens.front());
    if (chosen) {
        const auto& visible = chosen->visibleFrame;
        if (y + height > visible.maxY()) y = anchor.minY() - anchorGap - height;
        x = std::min(x, visible.maxX() - width - screenMargin);
        // Applied after the right-hand limit, so the left margin wins on a screen too narrow for
        // both.
        x = std::max(x, visible.minX() + screenMargin);
    }
    panel_.setFrame({x, y, width, height});
    // Must follow setFrame, whose panel height it reads, and precede select, which scrolls within
    // the new row area.
    layout();
    if (changed) {
        selectedRow_.reset();
        select(0);
    }
    panel_.orderFront();
}

// Stores the row unchecked; callers pass one that exists.
void MarkdownCompletionList::select(std::size_t row) {
    selectedRow_ = row;
    scrollView_->scrollRectToVisible({0, rowHeight() * static_cast<double>(row), width, rowHeight()});
    rows_->setNeedsDisplay();
}

void MarkdownCompletionList::moveSelection(int64_t delta) {
    if (items_.empty()) return;
    if (!selectedRow_) {
        select(0);
        return;
    }
    const auto count = static_cast<int64_t>(items_.size());
    // Adding the count lets a step up wrap: among 5 rows, row 0 and delta -1 give 4 % 5 = 4, while
    // row 4 and delta 1 give 0.
    const int64_t row = (static_cast<int64_t>(*selectedRow_) + delta + count) % count;
    // A jump of more than the list downwards leaves the selection where it is.
    if (row < 0) return;
    select(static_cast<std::size_t>(row));
}

void MarkdownCompletionList::rowClicked(std::size_t row) {
    select(row);
    // selection returns a copy, so the handler may hide the list, and thereby clear the items,
    // while still using its argument.
    if (const auto item = selection(); item && onAccept) onAccept(*item);
}

}  // namespace tovu
