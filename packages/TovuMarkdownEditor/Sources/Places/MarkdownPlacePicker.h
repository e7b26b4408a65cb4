#pragma once

#include "TovuMarkdown/Places/MarkdownLocationProvider.h"
#include "TovuMarkdown/Places/MarkdownNearbyPlaces.h"
#include "TovuMarkdown/Places/MarkdownPlaceCandidate.h"
#include "TovuMarkdown/Places/MarkdownPlaceSearch.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/TextView/TextField.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Sheet.h"
#include "TovuUI/Views/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu {

// The "Add Location" picker: a title bar with Cancel, a search field that completes places and
// addresses while the user types, and one list section below it: the completions while the search
// text (trimmed of spaces and tabs) is not empty, else the "Nearby" section when the picker shows
// one, else nothing. Pressing a completion resolves it to a place (its row shows "…" and every row
// is disabled meanwhile) and hands that to `onPick`; pressing a nearby place hands it over at once.
// Cancel and Escape call `onCancel`. The picker never closes itself: that is its presenter's part.
//
// Contract: main thread (the queue given). The picker owns its search and nearby models; their
// answers reach the list on the queue's turns. Without `showsNearby` it never asks for the
// user's location. A completion that resolves to nothing picks nothing and frees the rows.
class MarkdownPlacePicker : public ui::View, private ui::TextViewDelegate {
public:
    static constexpr ui::Size minimumSize{380, 420};
    static constexpr ui::Size idealSize{420, 520};
    static constexpr std::u16string_view prompt = u"Search for a place or address";

    // One line of the list as shown.
    struct Row {
        enum class Kind { completion, place, header, message };
        Kind kind = Kind::message;
        std::u16string title;
        std::u16string subtitle;  // a completion's subtitle, a place's address
        std::u16string trailing;  // "…" on the completion being resolved, a place's distance
        std::string symbol;       // a place's icon
        bool enabled = true;
        friend bool operator==(const Row&, const Row&) = default;
    };

    MarkdownPlacePicker(bool showsNearby, std::function<void(MarkdownPlaceCandidate)> onPick,
                        std::function<void()> onCancel, platform::MainQueue& mainQueue = platform::MainQueue::shared(),
                        std::shared_ptr<MarkdownLocationProvider> location = MarkdownLocationProvider::current());
    ~MarkdownPlacePicker() override;

    bool showsNearby() const { return showsNearby_; }
    MarkdownPlaceSearch& search() { return *search_; }
    MarkdownNearbyPlaces& nearby() { return *nearby_; }
    ui::TextField& searchField() const { return *field_; }
    ui::Button& cancelButton() const { return *cancel_; }
    // The list as it stands, and the view showing each of its rows, in the same order.
    const std::vector<Row>& rows() const { return rows_; }
    ui::View* rowView(std::size_t index) const { return index < rowViews_.size() ? rowViews_[index] : nullptr; }

    // The picker came on screen: with `showsNearby` the nearby places are looked up (once).
    void appear();

    // Shows a picker in a sheet over the window that shows `view`, the keyboard in its search
    // field, at its ideal size and no smaller than its minimum. None, and nothing shown, when the
    // view is in no window or its window shows a sheet already. Ending the sheet is the caller's.
    static std::shared_ptr<ui::Sheet> present(ui::View& view, bool showsNearby,
                                              std::function<void(MarkdownPlaceCandidate)> onPick,
                                              std::function<void()> onCancel);

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    bool performKeyEquivalent(const ui::KeyEvent& event) override;

private:
    class RowView;
    void textDidChange(ui::TextView& view) override;
    void sync();
    void layout();

    bool showsNearby_;
    std::function<void(MarkdownPlaceCandidate)> onPick_;
    std::function<void()> onCancel_;
    std::unique_ptr<MarkdownPlaceSearch> search_;
    std::unique_ptr<MarkdownNearbyPlaces> nearby_;
    std::uint64_t searchObserver_ = 0, nearbyObserver_ = 0;
    bool appeared_ = false;
    ui::TextField* field_ = nullptr;
    ui::Button* cancel_ = nullptr;
    ui::ScrollView* list_ = nullptr;
    std::vector<Row> rows_;
    std::vector<ui::View*> rowViews_;
};

}  // namespace tovu
