/*
 * Turns search text and nearby places into a list of pressable rows, and hands the chosen place to
 * a callback. The text delegate, both model observers and the constructor lead to sync(), which
 * derives the rows from the models' current state and rebuilds the row views only when the rows
 * differ from those shown. Each row view carries the action paired with it there, which reaches
 * onPick_ directly or by way of the search. layout() places the fixed parts and stretches the
 * rows, while present() wraps a picker in a sheet and starts the nearby lookup once that sheet is
 * up.
 */
#include "TovuMarkdownEditor/Places/MarkdownPlacePicker.h"

#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/text/NumberFormatting.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <algorithm>
#include <cmath>

namespace tovu {
namespace {

using platform::toUTF16;
using ui::Rect;

// From the top down: the title bar fills 0 to 44, the field 50 to 78, a separator lies at 89 and
// the list takes the rest from 90.
constexpr double titleBarHeight = 44;
constexpr double fieldTop = 50;
constexpr double fieldHeight = 28;
constexpr double listTop = 90;
constexpr double sideMargin = 12;
constexpr double iconSize = 22;

ui::AttributedString text(std::u16string_view s, const ui::Font& font, const ui::ColorValue& color) {
    return ui::AttributedString(std::u16string(s),
                                {{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), color}});
}

// Must agree with the fixed offsets in RowView::draw: a two-line row puts its subtitle at 24 with
// a height of 16, so it ends at 40 and needs the 44 given here.
double heightOf(const MarkdownPlacePicker::Row& row) {
    using Kind = MarkdownPlacePicker::Row::Kind;
    if (row.kind == Kind::header) return 26;
    if (row.kind == Kind::message) return 32;
    return row.subtitle.empty() ? 32 : 44;
}

// A sheet that may grow beyond the picker's ideal size but not shrink below its minimum.
class PickerSheet final : public ui::Sheet {
public:
    ui::Size minimumSize() override { return MarkdownPlacePicker::minimumSize; }
};

}  // namespace

// One line of the list: a pressable row (whole rectangle, plain style), a header or a message.
class MarkdownPlacePicker::RowView final : public ui::View {
public:
    RowView(Row row, std::function<void()> action) : row_(std::move(row)), action_(std::move(action)) {
        // Only dims the row. What keeps a disabled row from acting is the check of `enabled` in
        // mouseUp.
        if (!row_.enabled) setAlpha(0.45);
        setAccessibilityLabel(platform::toUTF8(row_.title));
        const bool pressable = row_.kind == Row::Kind::completion || row_.kind == Row::Kind::place;
        setAccessibilityRole(pressable ? AccessibilityRole::button : AccessibilityRole::staticText);
    }

    void draw(ui::GraphicsContext& context, const Rect&) override {
        const Rect b = bounds();
        const ui::Font body = ui::Font::system(13);
        const ui::Font footnote = ui::Font::system(11);
        const ui::ColorValue primary = ui::SystemColors::label();
        const ui::ColorValue secondary = ui::SystemColors::secondaryLabel();
        if (row_.kind == Row::Kind::header) {
            const ui::Font font = ui::Font::system(11, ui::FontWeight::semibold);
            // Measured from the bottom edge, so a header sits close to the rows it introduces: in
            // its 26 points the text runs from 8 to 24.
            ui::drawTextInRect(context, text(row_.title, font, secondary), {16, b.height() - 18, b.width() - 32, 16},
                               ui::TextRectBreaking::truncateTail, font);
            return;
        }
        if (row_.kind == Row::Kind::message) {
            ui::drawTextInRect(context, text(row_.title, body, secondary), {16, 8, b.width() - 32, 18},
                               ui::TextRectBreaking::truncateTail, body);
            return;
        }
        if (hovering_ && row_.enabled) {
            ui::Path highlight;
            highlight.addRoundedRect(b.insetBy(6, 1), 5, 5);
            context.setFillColor(ui::SystemColors::quaternaryFill());
            context.fill(highlight);
        }
        double x = 16;
        if (!row_.symbol.empty()) {
            // The symbol name also decides the tint: an area is drawn in the secondary color, any
            // other symbol in red. The literal must stay equal to the one sync() gives area
            // places.
            const bool area = row_.symbol == "building.2.crop.circle.fill";
            const ui::Color tint =
                context.resolve(area ? ui::ColorValue(secondary) : ui::ColorValue(ui::SystemColors::systemRed()));
            // Rendered at 44 pixels for a 22-point square, which keeps it sharp on a display with
            // two pixels per point.
            const ui::Image icon = ui::SymbolImages::pixels(row_.symbol, static_cast<int>(iconSize * 2), tint);
            if (!icon.rgba.empty()) context.drawImage(icon, {x, (b.height() - iconSize) / 2, iconSize, iconSize});
            // Advances even when no image came back, so the titles of rows with a symbol stay
            // aligned at x = 50.
            x += iconSize + 12;
        }
        double trailingWidth = 0;
        if (!row_.trailing.empty()) {
            const ui::Font& font = row_.kind == Row::Kind::place ? footnote : body;
            // The trailing text is measured first because the title gets only what is left. In a
            // row 420 wide with an icon, a distance measuring 30.4 takes 33 and starts at 371;
            // with the gap of 8 the title gets 420 - 16 - 41 - 50 = 313 and ends at 363.
            trailingWidth = std::ceil(font.width(row_.trailing)) + 2;
            ui::drawTextInRect(context, text(row_.trailing, font, secondary),
                               {b.width() - 16 - trailingWidth, (b.height() - 16) / 2, trailingWidth, 18},
                               ui::TextRectBreaking::clip, font);
            trailingWidth += 8;
        }
        // Held at zero, since a narrow row with a long trailing text would otherwise give a
        // negative width.
        const double width = std::max(0.0, b.width() - 16 - trailingWidth - x);
        if (row_.subtitle.empty()) {
            ui::drawTextInRect(context, text(row_.title, body, primary), {x, (b.height() - 17) / 2, width, 18},
                               ui::TextRectBreaking::truncateTail, body);
            return;
        }
        ui::drawTextInRect(context, text(row_.title, body, primary), {x, 6, width, 18},
                           ui::TextRectBreaking::truncateTail, body);
        ui::drawTextInRect(context, text(row_.subtitle, footnote, secondary), {x, 24, width, 16},
                           ui::TextRectBreaking::truncateTail, footnote);
    }

    void mouseDown(const ui::MouseEvent&) override { pressed_ = true; }
    void mouseUp(const ui::MouseEvent& event) override {
        // A press counts only if it began on this row and ends inside it; dragging off before the
        // release cancels it. The event's location is in root coordinates and has to be converted
        // before it is compared with the bounds.
        const bool inside = bounds().contains(convertFromRoot(event.location));
        const bool wasPressed = pressed_;
        pressed_ = false;
        // The action may rebuild the list, and this row with it: it runs last.
        if (wasPressed && inside && row_.enabled && action_) {
            // A local copy, because a rebuild can destroy this view and action_ with it while the
            // callable is still running.
            const auto action = action_;
            action();
        }
    }
    void mouseEntered(const ui::MouseEvent&) override {
        hovering_ = true;
        setNeedsDisplay();
    }
    void mouseExited(const ui::MouseEvent&) override {
        hovering_ = false;
        setNeedsDisplay();
    }
    ui::Cursor cursorAt(ui::Point) const override { return ui::Cursor::arrow; }

private:
    Row row_;
    std::function<void()> action_;
    bool pressed_ = false;
    bool hovering_ = false;
};

// The view starts at its ideal size. The subviews are handed to the view tree, which owns them;
// cancel_, field_ and list_ are plain pointers into it.
MarkdownPlacePicker::MarkdownPlacePicker(bool showsNearby, std::function<void(MarkdownPlaceCandidate)> onPick,
                                         std::function<void()> onCancel, platform::MainQueue& mainQueue,
                                         std::shared_ptr<MarkdownLocationProvider> location)
    : ui::View(Rect{{0, 0}, idealSize}),
      showsNearby_(showsNearby),
      onPick_(std::move(onPick)),
      onCancel_(std::move(onCancel)),
      search_(std::make_unique<MarkdownPlaceSearch>(mainQueue)),
      nearby_(std::make_unique<MarkdownNearbyPlaces>(mainQueue, std::move(location))) {
    auto cancel = std::make_unique<ui::Button>();
    cancel->setTitle(u"Cancel", ui::Font::system(13), ui::ColorValue(ui::SystemColors::label()));
    cancel->setBorderShape(ui::Button::BorderShape::capsule);
    cancel->setAccessibilityLabel("Cancel");
    cancel->action = [this](ui::Button&) {
        if (onCancel_) onCancel_();
    };
    cancel_ = static_cast<ui::Button*>(addSubview(std::move(cancel)));
    auto field = std::make_unique<ui::TextField>();
    field->setPlaceholder(std::u16string(prompt));
    field->setMainQueue(&mainQueue);
    field->setDelegate(this);
    field_ = static_cast<ui::TextField*>(addSubview(std::move(field)));
    list_ = static_cast<ui::ScrollView*>(addSubview(std::make_unique<ui::ScrollView>()));
    list_->setDocumentView(std::make_unique<ui::View>());
    // Both observers capture `this`, so the destructor has to remove them.
    searchObserver_ = search_->addObserver([this] { sync(); });
    nearbyObserver_ = nearby_->addObserver([this] { sync(); });
    // The layout comes first because sync() takes the row width from the list's frame, which has
    // no size until then.
    layout();
    sync();
}

// The members are still alive in this body, so the observers can be removed from their models. The
// field belongs to the base class's view tree and outlives this part of the object, so it must not
// keep a delegate pointing here.
MarkdownPlacePicker::~MarkdownPlacePicker() {
    search_->removeObserver(searchObserver_);
    nearby_->removeObserver(nearbyObserver_);
    field_->setDelegate(nullptr);
}

void MarkdownPlacePicker::appear() {
    if (appeared_ || !showsNearby_) return;
    appeared_ = true;
    // The search has no region of its own: the service's completions are not steered by where the
    // user is, and the lookup is only for the nearby list.
    nearby_->load();
}

void MarkdownPlacePicker::textDidChange(ui::TextView& view) {
    // The list is brought up to date at once and not only on an answer: clearing the field has to
    // bring back the nearby section right away. If the search notifies its observer as well, the
    // extra sync() finds equal rows and returns.
    search_->setQuery(platform::toUTF8(view.string()));
    sync();
}

// Builds `rows` and `actions` side by side, and entry i of one belongs to entry i of the other.
// Every row pushed therefore needs an action pushed too, an empty one for headers and messages.
void MarkdownPlacePicker::sync() {
    std::vector<Row> rows;
    std::vector<std::function<void()>> actions;
    switch (search_->section(showsNearby_)) {
        case MarkdownPlaceSearch::Section::none:
            break;
        case MarkdownPlaceSearch::Section::results: {
            // While one completion is being resolved, all of them are built disabled, so a second
            // press cannot start another choice. The one in progress is recognized by its key and
            // shows the ellipsis.
            const auto& resolving = search_->resolving();
            for (const MarkdownSearchCompletion& completion : search_->completions()) {
                Row row{Row::Kind::completion, toUTF16(completion.title), toUTF16(completion.subtitle), u"", "",
                        !resolving.has_value()};
                if (resolving && *resolving == MarkdownPlaceSearch::key(completion)) row.trailing = u"\u2026";
                rows.push_back(std::move(row));
                // Captures the completion by value, because the search may replace its list while
                // this row is still on screen.
                actions.emplace_back([this, completion] { search_->choose(completion, onPick_); });
            }
            break;
        }
        case MarkdownPlaceSearch::Section::nearby: {
            rows.push_back({Row::Kind::header, u"Nearby", u"", u"", "", true});
            actions.emplace_back();
            const auto& state = nearby_->state();
            using Case = MarkdownNearbyPlaces::State::Case;
            // Adds a message row with its empty action, which keeps the two vectors in step.
            const auto message = [&](std::u16string_view words) {
                rows.push_back({Row::Kind::message, std::u16string(words), u"", u"", "", true});
                actions.emplace_back();
            };
            if (state.kind == Case::finding) message(u"Finding places near you\u2026");
            if (state.kind == Case::off) message(u"Location is off for Tovu");
            if (state.kind == Case::unavailable)
                message(u"Your location isn\u2019t available right now. You can still search.");
            // A lookup that succeeds without places still gets a message, so the header never
            // stands alone in that case.
            if (state.kind == Case::found && state.places.empty())
                message(u"Nothing found nearby. You can still search.");
            if (state.kind == Case::found)
                for (const MarkdownPlaceCandidate& place : state.places) {
                    Row row{Row::Kind::place,
                            toUTF16(place.title),
                            place.address ? toUTF16(*place.address) : u"",
                            u"",
                            place.kind == MarkdownPlaceCandidate::Kind::area ? "building.2.crop.circle.fill"
                                                                             : "mappin.circle.fill",
                            true};
                    // A place without a distance keeps an empty trailing text, and its title then
                    // gets the full width.
                    if (place.distance)
                        row.trailing =
                            toUTF16(platform::roadDistanceString(*place.distance, platform::currentLocaleIdentifier()));
                    rows.push_back(std::move(row));
                    actions.emplace_back([this, place] {
                        if (onPick_) onPick_(place);
                    });
                }
            break;
        }
    }
    // Leaves the existing views alone when nothing visible changed, so a notification without
    // effect does not lose a row's hover or pressed state. The second test asks that views exist
    // exactly when rows do.
    if (rows == rows_ && !rowViews_.empty() == !rows.empty()) return;
    rows_ = std::move(rows);
    ui::View* document = list_->documentView();
    while (!document->subviews().empty()) document->subviews().back()->removeFromSuperview();
    // These are plain pointers to views the document owned, so they must go along with the views
    // just removed.
    rowViews_.clear();
    // Rows are stacked from 4 down. A header and two places with addresses start at 4, 30 and 74
    // and end at 118.
    double y = 4;
    const double width = list_->frame().width();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto view = std::make_unique<RowView>(rows_[i], actions[i]);
        const double h = heightOf(rows_[i]);
        view->setFrame({0, y, width, h});
        y += h;
        rowViews_.push_back(document->addSubview(std::move(view)));
    }
    // At least as tall as the visible list, so a short list fills it. At the ideal size the list
    // is 430 high: content ending at 118 gives 430, while a header and ten rows of 44 end at 470
    // and give 474, which scrolls.
    document->setFrame({0, 0, width, std::max(y + 4, list_->frame().height())});
    // The document may have become shorter than the old offset allows for, so the offset is
    // applied again now that the new height is set.
    list_->scrollTo(list_->contentOffset());
    setNeedsDisplay();
}

void MarkdownPlacePicker::setFrame(const Rect& frame) {
    // The base class goes first, since layout() reads the new bounds.
    View::setFrame(frame);
    layout();
}

void MarkdownPlacePicker::layout() {
    // Null until the constructor has added the field; before that there is nothing to place.
    if (!field_) return;
    const Rect b = bounds();
    cancel_->setFrame({sideMargin, (titleBarHeight - 24) / 2 + 2, 72, 24});
    field_->setFrame({sideMargin, fieldTop, std::max(0.0, b.width() - 2 * sideMargin), fieldHeight});
    list_->setFrame({0, listTop, b.width(), std::max(0.0, b.height() - listTop)});
    ui::View* document = list_->documentView();
    // Only the widths follow the view. The tops and heights set by sync() are kept, and the last
    // row's bottom gives the document height; without rows that is 4.
    double y = 4;
    for (ui::View* row : rowViews_) {
        row->setFrame({0, row->frame().y(), b.width(), row->frame().height()});
        y = row->frame().maxY();
    }
    document->setFrame({0, 0, b.width(), std::max(y + 4, list_->frame().height())});
}

void MarkdownPlacePicker::draw(ui::GraphicsContext& context, const Rect& dirty) {
    context.setFillColor(ui::SystemColors::windowBackground());
    context.fill(dirty);
    const Rect b = bounds();
    const ui::Font font = ui::Font::system(13, ui::FontWeight::semibold);
    const std::u16string title = u"Add Location";
    // Measured so the title can be centered on the whole width, independent of the Cancel button
    // at the left.
    const double w = std::ceil(font.width(title)) + 2;
    ui::drawTextInRect(context, text(title, font, ui::SystemColors::label()),
                       {(b.width() - w) / 2, (titleBarHeight - 17) / 2 + 2, w, 18}, ui::TextRectBreaking::clip, font);
    context.setFillColor(ui::SystemColors::separator());
    context.fill(Rect{0, listTop - 1, b.width(), 1});
    context.setStrokeColor(ui::SystemColors::separator());
    context.setLineWidth(1);
    // Inset by half the line width, so the one-point border falls wholly inside the bounds.
    context.stroke(b.insetBy(0.5, 0.5));
}

bool MarkdownPlacePicker::performKeyEquivalent(const ui::KeyEvent& event) {
    // Caps Lock is masked out and does not matter; Escape with any other device-independent
    // modifier goes on to the base class. A plain Escape counts as handled even when there is no
    // cancel callback.
    if (event.key == ui::Key::escape && (event.modifiers & ui::deviceIndependentModifiers & ~ui::capsLockKey) == 0) {
        if (onCancel_) onCancel_();
        return true;
    }
    return View::performKeyEquivalent(event);
}

std::shared_ptr<ui::Sheet> MarkdownPlacePicker::present(ui::View& view, bool showsNearby,
                                                        std::function<void(MarkdownPlaceCandidate)> onPick,
                                                        std::function<void()> onCancel) {
    auto sheet = std::make_shared<PickerSheet>();
    sheet->setWindowTitle(u"Add Location");
    auto owned = std::make_unique<MarkdownPlacePicker>(showsNearby, std::move(onPick), std::move(onCancel));
    // Taken before the move: the sheet owns the picker from the next line on, and this pointer is
    // good for as long as that root view stays.
    MarkdownPlacePicker* picker = owned.get();
    sheet->host().setRootView(std::move(owned));
    // On failure the sheet is released here together with its picker, and because appear() has not
    // run, no location was asked for.
    if (!sheet->beginSheet(view, &picker->searchField())) return nullptr;
    picker->appear();
    return sheet;
}

}  // namespace tovu
