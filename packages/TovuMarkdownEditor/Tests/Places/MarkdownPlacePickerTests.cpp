/*
 * Drives the place picker with key and mouse events, first alone in a view host, then in a Qt
 * sheet window and from the editor's menu. Typing asks scripted services for completions on pool
 * threads, a click on a completion starts a resolution that waits until the test lets it through,
 * and the answers come back over a main queue that the test has to run. The fixture replaces the
 * process's place services, nearby lookup and locale, and puts them back after releasing the
 * searches that still wait.
 */
#include "../QtTestApplication.h"
#include "../TextView/EditorHarness.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuMarkdownEditor/Places/MarkdownPlacePicker.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuUI/Qt/QtSheetWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace tovu {
namespace {

using Row = MarkdownPlacePicker::Row;
using Auth = MarkdownLocationAuthorization;
using CandidateKind = MarkdownPlaceCandidate::Kind;

}  // namespace

// Rows read in failures as the list shows them.
void PrintTo(const MarkdownPlacePicker::Row& row, std::ostream* out) {
    *out << static_cast<int>(row.kind) << " [" << platform::toUTF8(row.title) << "] [" << platform::toUTF8(row.subtitle)
         << "] [" << platform::toUTF8(row.trailing) << "] " << row.symbol << (row.enabled ? "" : " disabled");
}

namespace {

// Completions answered at once: two alike and one that resolves to nothing; resolutions wait
// until the test lets them through.
class FakeServices final : public MarkdownPlaceServices {
public:
    // Called on pool threads, so the queries are noted under the lock. A blank query is noted
    // before it is turned away, which lets a test see that it was handed on.
    std::vector<MarkdownSearchCompletion> completions(std::string_view query) override {
        std::lock_guard lock(mutex);
        asked.emplace_back(query);
        if (query.find_first_not_of(" \t") == std::string_view::npos) return {};
        return {
            {std::string(query) + " Central", "Vienna"}, {std::string(query) + " Central", "Vienna"}, {"Other", ""}};
    }
    // Blocks its pool thread until let() gives a permit or close() opens the gate for good.
    // Permits are counted, so a let() that comes before the search has arrived isn't lost; one
    // search uses up one permit.
    std::vector<MarkdownMapItem> search(const MarkdownSearchCompletion& completion) override {
        std::unique_lock lock(mutex);
        ++waiting;
        opened.wait(lock, [&] { return open > 0 || closed; });
        if (!closed) --open;
        --waiting;
        // Wakes close(), which waits for the last search to leave.
        opened.notify_all();
        if (completion.title == "Other") return {};
        MarkdownMapItem item;
        item.name = completion.title;
        item.coordinate = {48.2, 16.37};
        item.fullAddress = completion.subtitle;
        item.pointOfInterestCategory = "cafe";
        return {item};
    }
    void let() {
        std::lock_guard lock(mutex);
        ++open;
        opened.notify_all();
    }
    // Lets every search through, now and later, and returns once none waits: a resolution a test
    // left waiting would otherwise hold a pool thread on this object until the process exits.
    void close() {
        std::unique_lock lock(mutex);
        // Set under the lock, so a search that arrives later finds it in its wait condition and
        // passes straight through.
        closed = true;
        opened.notify_all();
        opened.wait(lock, [&] { return waiting == 0; });
    }
    std::mutex mutex;
    std::condition_variable opened;
    int open = 0;
    int waiting = 0;
    bool closed = false;
    std::vector<std::string> asked;
};

// A location service the test scripts; a fix that never comes keeps the lookup finding.
class FakeLocation final : public MarkdownLocationProvider {
public:
    Auth authorizationStatus() override { return status; }
    void requestWhenInUseAuthorization(std::function<void()> done) override {
        ++prompts;
        done();
    }
    // With answers off the callback is dropped uncalled, and the lookup goes on waiting. An empty
    // fix is still an answer: it reports that there is no location.
    void requestLocation(std::function<void(std::optional<MarkdownLocation>)> done) override {
        ++fixes;
        if (answers) done(fix);
    }
    Auth status = Auth::authorizedWhenInUse;
    bool answers = true;
    std::optional<MarkdownLocation> fix = MarkdownLocation{{48.2082, 16.3738}, 20, Date::fromUnix(0)};
    int prompts = 0, fixes = 0;
};

MarkdownPlaceCandidate place(std::string id, CandidateKind kind, std::optional<std::string> address,
                             std::optional<double> distance) {
    return {id, "Title " + id, std::move(address), {48.2, 16.3, "Title " + id, std::nullopt, {}, true}, kind, distance};
}

class MarkdownPlacePickerTests : public ::testing::Test {
protected:
    // Earlier values are kept so that TearDown can restore them. The nearby function captures this
    // fixture and must be taken back before the fixture goes. The locale makes distances come out
    // in metres.
    void SetUp() override {
        earlierServices_ = MarkdownPlaceServices::replace(services_);
        earlierNearby_ = MarkdownPlaceLookup::nearby();
        MarkdownPlaceLookup::nearby() = [this](const MarkdownLocation&) { return around_; };
        earlierLocale_ = platform::currentLocaleIdentifier();
        platform::setCurrentLocaleIdentifier("de_DE");
    }
    // close() comes first, so no resolution is still blocked in these services when the earlier
    // ones take over.
    void TearDown() override {
        services_->close();
        MarkdownPlaceServices::replace(earlierServices_);
        MarkdownPlaceLookup::nearby() = earlierNearby_;
        platform::setCurrentLocaleIdentifier(earlierLocale_);
    }

    // The host owns the picker; picker_ is a bare pointer that holds until the next make()
    // replaces the root view. The search field gets the keyboard because type() and press() send
    // their keys through the host. The picker is given location_ as it is now, so a test has to
    // set it before this call.
    MarkdownPlacePicker& make(bool showsNearby) {
        auto owned = std::make_unique<MarkdownPlacePicker>(
            showsNearby, [this](MarkdownPlaceCandidate c) { picked_.push_back(std::move(c)); }, [this] { ++cancels_; },
            queue_, location_);
        picker_ = owned.get();
        host_.setRootView(std::move(owned));
        host_.makeFirstResponder(&picker_->searchField());
        return *picker_;
    }
    // Sends one key event per character, so "Cafe" changes the text four times and starts four
    // searches.
    void type(std::u16string_view text) {
        for (char16_t c : text) host_.dispatchKey({ui::Key::character, std::u16string(1, c), std::u16string(1, c), 0});
    }
    void press(ui::Key key) { host_.dispatchKey({key, {}, {}, 0}); }
    void click(const ui::View& view) {
        const ui::Rect r = view.convertToRoot(view.bounds());
        host_.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        host_.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    }
    bool settle(const std::function<bool()>& done) { return testing::runMainQueueUntil(queue_, done); }
    std::vector<std::u16string> titles() const {
        std::vector<std::u16string> out;
        for (const Row& row : picker_->rows()) out.push_back(row.title);
        return out;
    }

    // Answers of earlier searches may still be on their way from the shared pool when a test ends:
    // the queue they come back to outlives every test, as the process's main queue does.
    static platform::MainQueue& pickerQueue() {
        // Built once and never deleted, so it isn't torn down at the process's exit either.
        static platform::MainQueue* const queue = new platform::MainQueue(std::make_shared<platform::ManualClock>());
        return *queue;
    }
    platform::MainQueue& queue_ = pickerQueue();
    std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
    std::shared_ptr<FakeLocation> location_ = std::make_shared<FakeLocation>();
    // What the replaced nearby function returns. It is read when the lookup runs, so a test fills
    // it before appear().
    std::vector<MarkdownPlaceCandidate> around_;
    ui::ViewHost host_;
    MarkdownPlacePicker* picker_ = nullptr;
    std::vector<MarkdownPlaceCandidate> picked_;
    int cancels_ = 0;
    std::shared_ptr<MarkdownPlaceServices> earlierServices_;
    MarkdownPlaceLookup::Nearby earlierNearby_;
    std::string earlierLocale_;
};

// Follows a search from typing to the picked place. The two equal completions check that rows stay
// as they came and that both react when one is chosen; "Other" has no subtitle and resolves to
// nothing, which covers the failing way.
TEST_F(MarkdownPlacePickerTests, ResultsFollowTheSearchAndRowsWaitWhileOneResolves) {
    MarkdownPlacePicker& picker = make(false);
    picker.appear();
    EXPECT_TRUE(picker.rows().empty());
    EXPECT_EQ(picker.searchField().placeholder(), MarkdownPlacePicker::prompt);

    // A single space is handed on but shows no results; without nearby places the list stays empty.
    type(u" ");
    // Without this wait the list could be empty merely because the answer to the space hadn't come
    // yet.
    testing::settleMainQueue(queue_);
    EXPECT_TRUE(picker.rows().empty());
    press(ui::Key::deleteBackward);
    type(u"Cafe");
    // Asked on the shared pool, so in any order: the last answer may show before an earlier
    // search has been asked.
    ASSERT_TRUE(settle([&] {
        std::lock_guard lock(services_->mutex);
        // Six queries: the space, the empty text after deleting it, and one for each of the four
        // letters.
        return picker.rows().size() == 3 && services_->asked.size() == 6;
    }));
    {
        std::lock_guard lock(services_->mutex);
        auto asked = services_->asked;
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"", " ", "C", "Ca", "Caf", "Cafe"}));
    }
    EXPECT_EQ(picker.rows()[0], (Row{Row::Kind::completion, u"Cafe Central", u"Vienna", u"", "", true}));
    EXPECT_EQ(picker.rows()[2], (Row{Row::Kind::completion, u"Other", u"", u"", "", true}));
    // A row with a subtitle is 44 points high, one with a title alone 32.
    EXPECT_EQ(picker.rowView(0)->frame().height(), 44);
    EXPECT_EQ(picker.rowView(2)->frame().height(), 32);

    // The chosen row and its twin show "…", and every row waits until the place is resolved.
    click(*picker.rowView(0));
    ASSERT_EQ(picker.rows().size(), 3u);
    for (const Row& row : picker.rows()) EXPECT_FALSE(row.enabled);
    EXPECT_EQ(picker.rows()[0].trailing, u"\u2026");
    EXPECT_EQ(picker.rows()[1].trailing, u"\u2026");
    EXPECT_EQ(picker.rows()[2].trailing, u"");
    // This row is disabled, so the click must start nothing: one permit follows and one place is
    // picked.
    click(*picker.rowView(2));
    services_->let();
    ASSERT_TRUE(settle([&] { return !picker.search().resolving(); }));
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0].title, "Cafe Central");
    EXPECT_EQ(picked_[0].address, "Vienna");
    EXPECT_EQ(picked_[0].kind, CandidateKind::pointOfInterest);
    EXPECT_EQ(picked_[0].distance, std::nullopt);
    EXPECT_TRUE(picker.rows()[2].enabled);

    // A completion that resolves to nothing picks nothing and frees the rows.
    click(*picker.rowView(2));
    services_->let();
    ASSERT_TRUE(settle([&] { return !picker.search().resolving(); }));
    EXPECT_EQ(picked_.size(), 1u);
    EXPECT_TRUE(picker.rows()[0].enabled);

    // The button and the Escape key both end in the cancel callback. Here it merely counts, so the
    // picker stays and takes the second one too.
    click(picker.cancelButton());
    press(ui::Key::escape);
    EXPECT_EQ(cancels_, 2);
    EXPECT_EQ(location_->prompts + location_->fixes, 0) << "no location is asked for without the nearby list";
}

// Each case prepares the location or the places, opens a new picker and reads its titles once the
// queue has settled. "found" has to stay last, because the checks after the loop read the rows of
// the picker it leaves behind.
TEST_F(MarkdownPlacePickerTests, TheNearbySectionShowsEachStateOfTheLookup) {
    around_ = {place("a", CandidateKind::pointOfInterest, "Graben 1", 87),
               place("city:V", CandidateKind::area, std::nullopt, std::nullopt)};
    struct Case {
        const char* name;
        std::function<void(FakeLocation&, std::vector<MarkdownPlaceCandidate>&)> setUp;
        std::vector<std::u16string> titles;
    };
    const Case cases[] = {
        {"finding", [](FakeLocation& l, auto&) { l.answers = false; }, {u"Nearby", u"Finding places near you\u2026"}},
        {"off", [](FakeLocation& l, auto&) { l.status = Auth::denied; }, {u"Nearby", u"Location is off for Tovu"}},
        {"unavailable",
         [](FakeLocation& l, auto&) { l.fix.reset(); },
         {u"Nearby", u"Your location isn\u2019t available right now. You can still search."}},
        {"found nothing",
         [](FakeLocation&, auto& around) { around.clear(); },
         {u"Nearby", u"Nothing found nearby. You can still search."}},
        {"found", [](FakeLocation&, auto&) {}, {u"Nearby", u"Title a", u"Title city:V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case keeps a denied status or an empty fix from carrying over;
        // the places are put back below for the same reason.
        location_ = std::make_shared<FakeLocation>();
        const auto around = around_;
        c.setUp(*location_, around_);
        MarkdownPlacePicker& picker = make(true);
        picker.appear();
        testing::settleMainQueue(queue_);
        EXPECT_EQ(titles(), c.titles);
        around_ = around;
    }

    // The places as rows: the icon by kind, the address and the road distance when there are some.
    ASSERT_EQ(picker_->rows().size(), 3u);
    EXPECT_EQ(picker_->rows()[0].kind, Row::Kind::header);
    // The 87 metres are shown rounded, as "90 m".
    EXPECT_EQ(picker_->rows()[1],
              (Row{Row::Kind::place, u"Title a", u"Graben 1", u"90 m", "mappin.circle.fill", true}));
    EXPECT_EQ(picker_->rows()[2],
              (Row{Row::Kind::place, u"Title city:V", u"", u"", "building.2.crop.circle.fill", true}));
    click(*picker_->rowView(1));
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0], around_[0]) << "a nearby place is handed over as the list holds it";

    // A search hides the section until its text is cleared again.
    type(u"Ca");
    // The nearby list has three rows as well, so the count alone wouldn't show that the results
    // have come.
    ASSERT_TRUE(settle([&] { return picker_->rows().size() == 3 && picker_->rows()[0].title == u"Ca Central"; }));
    press(ui::Key::deleteBackward);
    press(ui::Key::deleteBackward);
    // Nothing is awaited here: the section is back as soon as the text is empty.
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Nearby", u"Title a", u"Title city:V"}));
}

// Opens the picker as a sheet twice, with search results in light and with the nearby list in
// dark, and saves screenshots of it. The checks cover size, focus and row states; of the
// screenshots they test just that saving worked.
TEST_F(MarkdownPlacePickerTests, TheSheetWindowLooksRightInBothAppearances) {
    testing::ensureQtApplication();
    ui::installQtSheetPresenters();
    around_ = {place("a", CandidateKind::pointOfInterest, "Graben 1, 1010 Wien", 87),
               place("b", CandidateKind::pointOfInterest, std::nullopt, 1234),
               place("city:V", CandidateKind::area, std::nullopt, std::nullopt)};
    // present() takes no location service, so the process's own is replaced until the end of the
    // test.
    const auto earlierLocation = MarkdownLocationProvider::replace(location_);
    for (const auto appearance : {ui::Appearance::Name::light, ui::Appearance::Name::dark}) {
        const bool light = appearance == ui::Appearance::Name::light;
        ui::QtViewHostWidget window;
        window.setRootView(std::make_unique<ui::View>());
        window.host().setAppearance(ui::Appearance(appearance));
        window.setGeometry(60, 60, 700, 600);
        window.show();
        const auto sheet = MarkdownPlacePicker::present(*window.host().rootView(), !light, nullptr, nullptr);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(MarkdownPlacePicker::present(*window.host().rootView(), false, nullptr, nullptr), nullptr)
            << "one sheet per window";
        auto* picker = dynamic_cast<MarkdownPlacePicker*>(sheet->host().rootView());
        ASSERT_NE(picker, nullptr);
        ui::QtSheetWindow* shown = nullptr;
        testing::spinQtUntil([&] {
            // Hidden sheet windows are passed over, since the one from the first round may still
            // exist.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = dynamic_cast<ui::QtSheetWindow*>(w); s && s->isVisible()) shown = s;
            return shown != nullptr;
        });
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->size(), QSize(420, 520));
        EXPECT_EQ(shown->minimumSize(), QSize(380, 420));
        EXPECT_EQ(sheet->host().firstResponder(), &picker->searchField());
        if (light) {
            QTest::keyClicks(shown, "Cafe");
            testing::spinQtUntil([&] { return picker->rows().size() == 3; });
        } else {
            testing::spinQtUntil([&] { return picker->rows().size() == 4; });
        }
        // Light shows the three completions; dark shows the header and three places, which makes
        // four. The count is asserted because the result of the spinning above isn't looked at.
        ASSERT_EQ(picker->rows().size(), light ? 3u : 4u);
        QApplication::processEvents();
        ASSERT_TRUE(shown->grab().save(
            QString::fromStdString((testing::screenshotFolder() /
                                    (std::string("place-picker-") + (light ? "results-light" : "nearby-dark") + ".png"))
                                       .string())));
        if (light) {
            // A click on a completion: its row shows "…" and every row is dimmed until it resolves.
            const ui::Rect row = picker->rowView(0)->convertToRoot(picker->rowView(0)->bounds());
            QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(static_cast<int>(row.midX()), static_cast<int>(row.midY())));
            // The resolution can't finish before let(), so this state holds still while the
            // picture is taken.
            ASSERT_TRUE(picker->search().resolving().has_value());
            QApplication::processEvents();
            ASSERT_TRUE(shown->grab().save(
                QString::fromStdString((testing::screenshotFolder() / "place-picker-resolving-light.png").string())));
            services_->let();
            testing::spinQtUntil([&] { return !picker->search().resolving(); });
            EXPECT_TRUE(picker->rows()[0].enabled);
        }
        sheet->endSheet();
        EXPECT_FALSE(shown->isVisible());
        // The condition is never true, so Qt's events run until the limit of 30 is used up, before
        // the next round opens its window.
        testing::spinQtUntil([] { return false; }, 30);
    }
    MarkdownLocationProvider::replace(earlierLocation);
}

// Goes the whole way from the context menu to the inserted card. The editor opens the picker
// itself, so answers arrive on the process's shared main queue and not on the fixture's; the
// fixture's place services still give them.
TEST_F(MarkdownPlacePickerTests, LocationFromTheEditorsMenuInsertsThePickedPlacesCard) {
    testing::Editor e(u"one\ntwo");
    e.view->now = [] { return Date::fromUnix(1'700'000'000); };
    platform::MainQueue& shared = platform::MainQueue::shared();
    // Puts the caret before "two" (index 4, after the line break at 3), chooses the menu item and
    // returns the picker from the sheet over the editor. Null means that the item couldn't be
    // chosen or no picker came up.
    const auto openPicker = [&]() -> MarkdownPlacePicker* {
        e.view->setSelectedRange({4, 0});
        const auto menu = e.view->menuForEvent({ui::MouseEvent::Type::down, ui::MouseEvent::Button::right, {5, 5}});
        if (!menu->choose({u"Insert", u"Location\u2026"})) return nullptr;
        const ui::Sheet* sheet = ui::Sheet::sheetOver(e.host);
        return sheet ? dynamic_cast<MarkdownPlacePicker*>(const_cast<ui::Sheet*>(sheet)->host().rootView()) : nullptr;
    };

    // Cancel closes the sheet and changes nothing.
    MarkdownPlacePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->showsNearby());
    ui::Sheet* sheet = ui::Sheet::sheetOver(e.host);
    sheet->host().dispatchKey({ui::Key::escape, {}, {}, 0});
    EXPECT_EQ(ui::Sheet::sheetOver(e.host), nullptr);
    EXPECT_EQ(e.view->string(), u"one\ntwo");

    // The first sheet is closed, so the pointers to it and its picker are spent; both are fetched
    // anew.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    sheet = ui::Sheet::sheetOver(e.host);
    EXPECT_EQ(sheet->host().firstResponder(), &picker->searchField());
    for (char16_t c : std::u16string_view(u"Cafe"))
        sheet->host().dispatchKey({ui::Key::character, std::u16string(1, c), std::u16string(1, c), 0});
    ASSERT_TRUE(testing::runMainQueueUntil(shared, [&] { return picker->rows().size() == 3; }));
    const ui::Rect r = picker->rowView(0)->convertToRoot(picker->rowView(0)->bounds());
    sheet->host().dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    sheet->host().dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    services_->let();
    // A picked place closes the sheet by itself, so the text is read once the sheet has gone.
    ASSERT_TRUE(testing::runMainQueueUntil(shared, [&] { return ui::Sheet::sheetOver(e.host) == nullptr; }));

    // The card stands on lines of its own where the caret was, and the view has the keyboard again.
    const std::string text = platform::toUTF8(e.view->string());
    // rfind with position 0 can match at the start alone, which makes this a prefix check: the
    // first line, an empty line, then the opening fence.
    EXPECT_EQ(text.rfind("one\n\n```", 0), 0u) << text;
    EXPECT_NE(text.find("Cafe Central"), std::string::npos) << text;
    // Three backticks, two line breaks and "two" make the 8 characters compared.
    EXPECT_EQ(text.substr(text.size() - 8), "```\n\ntwo") << text;
    const auto cards = MarkdownRichLink::all(e.view->string());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(e.host.firstResponder(), e.view);
    // Counted over the whole test, so it also shows that the cancelled sheet made no edit.
    EXPECT_EQ(e.kinds().size(), 1u) << "one undoable edit";
}

}  // namespace
}  // namespace tovu
