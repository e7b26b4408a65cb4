#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"

#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Checkbox.h"
#include "TovuUI/Views/DatePicker.h"
#include "TovuUI/Views/Label.h"
#include "TovuUI/Views/PopUpButton.h"
#include "TovuUI/Views/Popover.h"
#include "TovuUI/Views/TimePicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tovu {
namespace {

using Model = MarkdownReminderEditorModel;
using View = MarkdownReminderEditorView;
using R = MarkdownReminder;
using Task = MarkdownReminderLine::Task;
using Change = MarkdownReminderLine::Change;

platform::Calendar editorNewYork(std::string locale = "en_US") {
    return platform::Calendar(platform::TimeZone::named("America/New_York"), std::move(locale));
}
Date at(int64_t m, int64_t d, int64_t h, int64_t min) { return *editorNewYork().gregorianDate(2026, m, d, h, min); }

// A popover view in a host, at a pinned Wednesday, 2026-03-04 10:20 in New York (en_US unless
// told), on a manual clock.
struct MarkdownReminderEditorViewFixture {
    MarkdownReminderEditorViewFixture() : MarkdownReminderEditorViewFixture("en_US") {}
    explicit MarkdownReminderEditorViewFixture(std::string localeIdentifier) : locale(std::move(localeIdentifier)) {}

    std::string locale;
    testing::PinnedTimeZone pinned{"America/New_York", locale};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    Date now = at(3, 4, 10, 20);
    ui::ViewHost host;
    std::shared_ptr<Model> model;
    View* view = nullptr;
    int closes = 0;

    View& open(const char* token, std::optional<Task> task, std::string title = "Call **Bob**",
               bool editAsText = true) {
        const R reminder = *R::parse(token);
        const auto action = Model::doneActionForLine(task, reminder, now, editorNewYork(locale));
        model = std::make_shared<Model>(reminder, std::nullopt, task == Task::open, R::Time{9, 0}, editAsText, action,
                                        std::move(title), editorNewYork(locale), [this] { return now; });
        auto made = std::make_unique<View>(
            model, [this] { ++closes; }, queue);
        view = made.get();
        host.setRootView(std::move(made));
        return *view;
    }
    void press(ui::Button* button) {
        ASSERT_TRUE(button);
        const ui::Rect r = button->convertToRoot(button->bounds());
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    }
    void click(ui::View* v) {
        ASSERT_TRUE(v);
        const ui::Rect r = v->convertToRoot(v->bounds());
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.minX() + 3, r.midY()}});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.minX() + 3, r.midY()}});
    }
    void wait(double seconds) {
        clock->advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue.runDue();
    }
};

TEST(MarkdownReminderEditorView, SectionsAndRowsFollowTheReminder) {
    MarkdownReminderEditorViewFixture f;
    // A repeating open task: header with circle, title and the subtitle, quick later buttons.
    f.open("(@2026-03-04 09:00, every week, snoozed to 2026-03-04 18:00)", Task::open);
    EXPECT_EQ(f.view->outline(),
              "# header\n"
              "(circle) | Call Bob | Wed, Mar 4, 9:00\u202FAM \u00B7 Every week\n"
              "# date, time and repeat\n"
              "Date | ~ | [Wed, Mar 4]\n"
              "[x] Time | ~ | <9:00 AM>\n"
              "Repeat | ~ | <Every week \u2195>\n"
              "# snooze\n"
              "(moon.zzz) | Snoozed to Wed, Mar 4, 6:00\u202FPM | [Clear]\n"
              "# later\n"
              "[Tomorrow] | [Next Week] | ~ | [Other\u2026]\n"
              "# actions\n"
              "[Edit as Text] | ~ | [Remove Reminder]\n")
        << f.view->outline();
    EXPECT_EQ(f.view->frame().width(), View::formWidth);
    EXPECT_GT(f.view->frame().height(), 200);
    EXPECT_EQ(f.view->doneCircle()->accessibilityLabel(), "Mark Done");
    // The title line is the title's inline Markdown as styled text.
    EXPECT_EQ(f.view->titleLabel()->text(), u"Call Bob");
    EXPECT_GT(f.view->titleLabel()->attributedText().runs().size(), 1u);

    const struct {
        const char* token;
        std::optional<Task> task;
        std::string title;
        bool editAsText;
        std::vector<View::Section> sections;
        std::string actions;
    } cases[] = {
        // One-off, no box, no title: the form starts with the date.
        {"(@2026-03-04)",
         std::nullopt,
         "",
         true,
         {View::Section::dateTimeRepeat, View::Section::later, View::Section::actions},
         "[Edit as Text] | ~ | [Remove Reminder]"},
        // One-off in the future: nothing to put off.
        {"(@2026-03-10)",
         Task::open,
         "x",
         true,
         {View::Section::header, View::Section::dateTimeRepeat, View::Section::actions},
         "[Edit as Text] | ~ | [Remove Reminder]"},
        // Repeating in the future: always offered; without Edit as Text, Remove stands alone at the end.
        {"(@2026-03-10, every month)",
         std::nullopt,
         "",
         false,
         {View::Section::header, View::Section::dateTimeRepeat, View::Section::later, View::Section::actions},
         "~ | [Remove Reminder]"},
    };
    for (const auto& c : cases) {
        f.open(c.token, c.task, c.title, c.editAsText);
        EXPECT_EQ(f.view->sections(), c.sections) << c.token;
        const std::string outline = f.view->outline();
        EXPECT_NE(outline.find("# actions\n" + c.actions + "\n"), std::string::npos) << outline;
    }
    // A future occurrence: "+1 Day" and "+1 Week".
    f.open("(@2026-03-10, every month)", std::nullopt, "");
    EXPECT_TRUE(f.view->button(u"+1 Day"));
    EXPECT_TRUE(f.view->button(u"+1 Week"));
}

TEST(MarkdownReminderEditorView, TheDoneCircleCountsOnceAndClosesLater) {
    MarkdownReminderEditorViewFixture f;
    f.open("(@2026-03-01, every day, done 2026-03-04)", std::nullopt, "");
    // Ticked for today: shown done, and without a title the subtitle is the main line.
    EXPECT_TRUE(f.view->displayedDone());
    EXPECT_EQ(f.view->doneCircle()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(f.view->doneCircle()->accessibilityLabel(), "Mark Not Done");
    EXPECT_NE(f.view->outline().find("~~Wed, Mar 4 \u00B7 Every day~~ | Next: Thu, Mar 5"), std::string::npos)
        << f.view->outline();

    f.press(f.view->doneCircle());
    f.press(f.view->doneCircle());
    EXPECT_EQ(f.view->tapped(), false);
    EXPECT_EQ(f.model->change(), Change::reopen());
    EXPECT_EQ(f.view->doneCircle()->symbol(), "circle");
    EXPECT_EQ(f.view->outline().find("Next:"), std::string::npos);  // the next line goes
    EXPECT_EQ(f.view->subtitleLabel()->strikethrough(), false);
    f.wait(0.3);
    EXPECT_EQ(f.closes, 0);
    f.wait(0.06);
    EXPECT_EQ(f.closes, 1);
    f.wait(1);
    EXPECT_EQ(f.closes, 1);

    // Marking done strikes the title; a view gone before the delay closes nothing.
    f.open("(@2026-03-04)", Task::open);
    f.press(f.view->doneCircle());
    EXPECT_EQ(f.model->change(), Change::complete());
    EXPECT_TRUE(f.view->titleLabel()->strikethrough());
    f.host.setRootView(nullptr);
    f.wait(1);
    EXPECT_EQ(f.closes, 1);
}

TEST(MarkdownReminderEditorView, RemindingLaterQuicklyOrAtAChosenMoment) {
    MarkdownReminderEditorViewFixture f;
    f.open("(@2026-03-04 09:00, every week)", Task::open);
    // "Other…" at 10:20 presets 11:20; Cancel goes back and changes nothing.
    f.press(f.view->button(u"Other\u2026"));
    EXPECT_TRUE(f.view->choosingLater());
    EXPECT_EQ(f.view->laterDate(), at(3, 4, 11, 20));
    ASSERT_TRUE(f.view->laterPicker());
    EXPECT_EQ(f.view->laterPicker()->minimumDate(), f.now);
    EXPECT_NE(f.view->outline().find("When | ~ | <Mar 4, 2026 11:20 AM>"), std::string::npos) << f.view->outline();
    f.press(f.view->button(u"Cancel"));
    EXPECT_FALSE(f.view->choosingLater());
    EXPECT_TRUE(f.view->button(u"Tomorrow"));
    EXPECT_FALSE(f.model->decided());
    EXPECT_EQ(f.closes, 0);

    // Return while the picker is shown is "Remind Me Then".
    f.press(f.view->button(u"Other\u2026"));
    f.host.makeFirstResponder(f.view->laterPicker());
    f.host.dispatchKey({ui::Key::up, {}, {}});  // one day on
    EXPECT_TRUE(f.host.dispatchKey({ui::Key::returnKey, u"\r", u"\r"}));
    EXPECT_EQ(f.closes, 1);
    ASSERT_TRUE(f.model->change());
    EXPECT_EQ(f.model->change()->reminder->markdown(false),
              "(@2026-03-04 09:00, every week, snoozed to 2026-03-05 11:20)");

    // A moment the model refuses (not after now) keeps the rows.
    f.open("(@2026-03-04 09:00, every week)", Task::open);
    f.press(f.view->button(u"Other\u2026"));
    f.view->setLaterDate(at(3, 4, 8, 0));
    f.press(f.view->button(u"Remind Me Then"));
    EXPECT_TRUE(f.view->choosingLater());
    EXPECT_FALSE(f.model->decided());
    EXPECT_EQ(f.closes, 1);

    // The quick buttons decide and close.
    f.open("(@2026-03-04 09:00)", Task::open);
    f.press(f.view->button(u"Tomorrow"));
    EXPECT_EQ(f.closes, 2);
    EXPECT_EQ(f.model->change()->reminder->markdown(false), "(@2026-03-05 09:00)");
}

TEST(MarkdownReminderEditorView, DraftEditsStayOpen) {
    MarkdownReminderEditorViewFixture f;
    f.open("(@2026-03-04, snoozed to 2026-03-06)", Task::open);
    // Clear takes the snooze row away at once.
    f.press(f.view->button(u"Clear"));
    const auto sections = f.view->sections();
    EXPECT_EQ(std::count(sections.begin(), sections.end(), View::Section::snooze), 0);
    EXPECT_FALSE(f.view->button(u"Clear"));

    // The date button opens the calendar beside it; a pick closes only the calendar.
    f.press(f.view->button(u"Wed, Mar 4"));
    ASSERT_TRUE(f.view->showsCalendar());
    ui::Popover* calendar = f.view->calendarPopover();
    ASSERT_TRUE(calendar && calendar->isShown());
    EXPECT_EQ(calendar->preferredEdge(), ui::Popover::Edge::maxX);
    auto* month = static_cast<ui::DatePicker*>(calendar->contentView());
    const ui::Rect the9th = month->rectOf({2026, 3, 9});
    calendar->host().dispatchMouse(
        {ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {the9th.midX(), the9th.midY()}});
    calendar->host().dispatchMouse(
        {ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {the9th.midX(), the9th.midY()}});
    EXPECT_FALSE(f.view->showsCalendar());
    EXPECT_FALSE(calendar->isShown());
    EXPECT_TRUE(f.view->button(u"Mon, Mar 9"));
    // Dismissed by the platform: the state follows.
    f.press(f.view->button(u"Mon, Mar 9"));
    f.view->calendarPopover()->close();
    EXPECT_FALSE(f.view->showsCalendar());

    // Time on shows the picker; its keys set the draft's time; off hides it.
    f.click(f.view->timeCheckbox());
    ASSERT_TRUE(f.view->timePicker());
    EXPECT_EQ(f.model->draft().time, (R::Time{11, 0}));
    f.host.makeFirstResponder(f.view->timePicker());
    f.host.dispatchKey({ui::Key::up, {}, {}});
    EXPECT_EQ(f.model->draft().time, (R::Time{12, 0}));
    f.click(f.view->timeCheckbox());
    EXPECT_FALSE(f.view->timePicker());
    EXPECT_FALSE(f.model->draft().time);

    // The repeat menu writes the draft's repeat.
    const auto menu = f.view->repeatButton()->menu();
    EXPECT_EQ(menu->outline(),
              "[x] Never\nEvery day\nEvery weekday\nEvery week\nEvery 2 weeks\nEvery month\nEvery year\n");
    ASSERT_TRUE(menu->choose(3));
    EXPECT_EQ(f.model->draft().recurrence, (R::Recurrence{R::Recurrence::Weekly{1, {}}}));
    EXPECT_EQ(f.view->repeatButton()->selectedTitle(), u"Every week");

    EXPECT_EQ(f.closes, 0);
    EXPECT_FALSE(f.model->decided());
    EXPECT_EQ(f.model->change()->reminder->markdown(false), "(@2026-03-09, every week)");
    // Remove and Edit as Text decide and close.
    f.press(f.view->button(u"Remove Reminder"));
    EXPECT_EQ(f.model->change(), Change::remove());
    f.press(f.view->button(u"Edit as Text"));
    EXPECT_EQ(f.model->decided(), Model::Decision::editAsText());
    EXPECT_EQ(f.closes, 2);
}

// Every control of every row of the view lies inside its section, beside the others without
// overlapping, and a button shows its whole title within its border.
void checkRowsFit(const View& view, const std::string& name) {
    const std::string where = name + "\n" + view.outline();
    std::vector<const ui::View*> placed;
    for (const auto& child : view.subviews()) {
        const ui::Rect frame = child->frame();
        const auto& sections = view.sectionFrames();
        const auto section = std::find_if(sections.begin(), sections.end(), [&](const auto& s) {
            return s.second.minY() <= frame.midY() && frame.midY() <= s.second.maxY();
        });
        ASSERT_NE(section, sections.end()) << where << " a control outside every section at y " << frame.midY();
        EXPECT_GE(frame.minX(), section->second.minX()) << where;
        EXPECT_LE(frame.maxX(), section->second.maxX()) << where << " right edge " << frame.maxX();
        for (const ui::View* other : placed) {
            const ui::Rect o = other->frame();
            const bool apart = frame.maxX() <= o.minX() || o.maxX() <= frame.minX() || frame.maxY() <= o.minY() ||
                               o.maxY() <= frame.minY();
            EXPECT_TRUE(apart) << where << " overlap at x " << frame.minX() << " and " << o.minX();
        }
        placed.push_back(child.get());
        if (const auto* button = dynamic_cast<const ui::Button*>(child.get()); button && button->title()) {
            const ui::Font font = ui::Font::system(ui::Font::defaultSize);
            const double text =
                ui::TextLine(ui::AttributedString(*button->title(), {{ui::AttributeKey::font(), font}}), font).width();
            // Whole, with room at both ends of the capsule.
            EXPECT_LE(std::ceil(text) + 12, frame.width()) << where << " a cut title";
        }
    }
}

// Every control of every row lies inside its section of the 300-point form, side by side without
// overlapping, and shows its whole title: with the widest quick later titles, while choosing a
// later moment, and with the locale's longest day and month names in the date texts.
TEST(MarkdownReminderEditorView, EveryRowFitsInsideTheForm) {
    const struct {
        const char* locale;
        Date now;
        const char* token;
        bool chooseLater;
    } cases[] = {
        {"en_US", at(3, 4, 10, 20), "(@2026-03-04 09:00, every week, snoozed to 2026-03-04 18:00)", false},
        {"en_US", at(3, 4, 10, 20), "(@2026-03-10 09:00, every month)", false},
        {"en_US", at(9, 30, 22, 59), "(@2026-09-30 21:45, every 2 weeks)", true},
        {"de_DE", at(9, 30, 22, 59), "(@2026-09-30 21:45, every week, snoozed to 2026-09-30 23:30)", false},
        {"de_DE", at(9, 30, 22, 59), "(@2026-09-30 21:45, every week)", true},
        {"fr_FR", at(5, 1, 10, 20), "(@2026-05-01 09:00, every week)", false},
        {"fr_FR", at(12, 30, 10, 20), "(@2026-12-30 09:00, every year)", true},
        {"pt_BR", at(9, 30, 10, 20), "(@2026-09-30 09:00, every day)", false},
    };
    for (const auto& c : cases) {
        MarkdownReminderEditorViewFixture f(c.locale);
        f.now = c.now;
        f.open(c.token, Task::open, "Call **Bob** about the plumbing and the long story of the garden shed");
        if (c.chooseLater) f.press(f.view->button(u"Other\u2026"));
        ASSERT_EQ(f.view->frame().width(), View::formWidth);
        ASSERT_TRUE(f.view->button(c.chooseLater ? u"Remind Me Then" : u"Other\u2026")) << c.token;
        checkRowsFit(*f.view, std::string(c.locale) + " " + c.token);
        // A picked day with a longer title ("mer. 30 sept." after "ven. 1 mai") widens the date button.
        f.view->pickDay(at(9, 30, 12, 0));
        checkRowsFit(*f.view, std::string(c.locale) + " " + c.token + " on Sep 30");
    }
}

}  // namespace
}  // namespace tovu
