// The chips and the reminder popover on screen: a text view shown by the Qt adapter on the
// offscreen platform, a click on a chip opening the popover window below it. Saves screenshots
// in light and dark to TOVU_SCREENSHOT_DIR (else a temporary folder) for a person to look at.
#include "ReminderEditorPort.h"

#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Qt/QtPopoverWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Popover.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::EditorPort;
using testing::newYork;

fs::path screenshotFolder() {
    // An unset variable gives a null pointer, which must not reach the path constructor. An
    // existing folder is fine for create_directories; a failure throws and fails the test.
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    fs::path path = dir ? fs::path(dir) : fs::temp_directory_path() / "tovu-screenshots";
    fs::create_directories(path);
    return path;
}

// Keeps the Qt event loop turning for at least ms milliseconds of real time, so that shows, paints
// and hides take effect while the test holds the thread. The manual clock of the queue does not
// move with it.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The shown popover windows, the first opened first.
std::vector<ui::QtPopoverWindow*> shownPopoverWindows() {
    std::vector<ui::QtPopoverWindow*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<ui::QtPopoverWindow*>(widget); window && window->isVisible())
            shown.push_back(window);
    // The order comes from the width, widest first. With the calendar open, the form is at index 0
    // and the narrower calendar at index 1.
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->width() > b->width(); });
    return shown;
}

ui::QtPopoverWindow* shownPopoverWindow() {
    const auto shown = shownPopoverWindows();
    return shown.empty() ? nullptr : shown.front();
}

// Weighs the channels as stored, each from 0 to 1, so black gives 0 and white 1, and 0.5 can part
// dark from light backgrounds. The point must lie inside the image.
double luminance(const QImage& image, QPoint at) {
    const QColor c = image.pixelColor(at);
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// A note of chips in a text view on screen, at a pinned Wednesday morning in New York.
struct Screen {
    // The order of the members matters: the time zone is pinned before anything else is built, the
    // queue needs the clock, the port needs the widget's host, and the hooks need the port and the
    // queue. Destruction runs the other way, so the hooks go first.
    testing::PinnedTimeZone pinned{"America/New_York", "en_US"};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::QtViewHostWidget widget;
    EditorPort port{&widget.host()};
    MarkdownReminderTextViewHooks hooks{port, queue};

    explicit Screen(ui::Appearance appearance) {
        // The lambda captures this, so a Screen must stay where it was built and not be copied or
        // moved.
        hooks.now = [this] { return port.now; };
        hooks.calendar = [] { return newYork(); };
        widget.host().setAppearance(appearance);
        widget.resize(600, 260);
        widget.show();
        port.load(
            u"# Errands\n\n"
            u"- [ ] call Bob (@2026-03-04 09:00, every week)\n"
            u"- [ ] water the plants (@2026-03-01, every day, done 2026-03-04)\n"
            u"pay rent (@2026-03-04, snoozed to 2026-03-06 08:30) today\n"
            u"- [x] dentist (@2026-02-20 14:15)\n"
            u"trip (@2026-06-12)\n",
            0);
        // Lets the window show and lay out before a test asks for chip rectangles or pictures.
        spin(100);
    }
    // Finds the first token at or after the given text and returns its folded span. The text must
    // occur in the note with a chip behind it, because the optional is dereferenced unchecked.
    Utf16Range chip(std::u16string_view near) const {
        const auto line = static_cast<int64_t>(port.text->string().find(near));
        const auto at = static_cast<int64_t>(port.text->string().find(u"(@", static_cast<size_t>(line)));
        return *MarkdownReminderChipEditing::chipSpan(at, port.text->textStorage());
    }
    // Clicks the middle of a chip, as the text view's mouse-down hands it on.
    bool clickChip(std::u16string_view near) {
        const auto rect = port.reminderLayoutManager()->reminderChipRect(chip(near), port.text->textContainer(),
                                                                         port.text->textContainerOrigin());
        EXPECT_TRUE(rect);
        // The layout manager answers in the text view's coordinates, while the mouse event carries
        // a point in root coordinates.
        const ui::Point p = port.text->convertToRoot(ui::Point{rect->midX(), rect->midY()});
        return hooks.mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, p, 1});
    }
    // Waits for pending paints before grabbing, then returns the same image it wrote, so the
    // caller can check pixels of exactly what was saved.
    QImage save(QWidget& shown, const std::string& name) {
        spin(100);
        const QImage image = shown.grab().toImage();
        const fs::path file = screenshotFolder() / (name + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        std::cout << "screenshot: " << file.string() << "\n";
        return image;
    }
};

class ReminderPictures : public ::testing::TestWithParam<ui::Appearance::Name> {
protected:
    void SetUp() override {
        // The application must exist before a widget is built, and the test body builds its Screen
        // only after SetUp.
        testing::ensureQtApplication();
        ui::installQtPopoverPresenters();
    }
    // The presenter factory is shared by the whole process, so it is reset to keep Qt windows out
    // of tests that run later in the same program. The Screen, a local of the test body, is gone
    // by then.
    void TearDown() override { ui::Popover::setPresenterFactory(nullptr); }
    std::string suffix() const { return GetParam() == ui::Appearance::Name::dark ? "dark" : "light"; }
};

TEST_P(ReminderPictures, ChipsAndTheirPopovers) {
    Screen s{ui::Appearance(GetParam())};
    const QImage chips = s.save(s.widget, "reminder-chips-" + suffix());
    const bool dark = GetParam() == ui::Appearance::Name::dark;
    // The point is ten pixels in from the right and bottom edges of the 600 by 260 widget, clear
    // of the short lines of text, so it samples the background.
    EXPECT_EQ(luminance(chips, {590, 250}) < 0.5, dark);

    const struct {
        const char* name;
        std::u16string_view line;
        bool chooseLater;
    } popovers[] = {
        {"one-off-without-box", u"trip", false}, {"ticked-repeating", u"water", false}, {"snoozed", u"pay rent", false},
        {"remind-later", u"call Bob", false},    {"choosing-later", u"call Bob", true},
    };
    // The cases share one Screen, so each must leave its popover closed and the note unchanged for
    // the next.
    for (const auto& p : popovers) {
        ASSERT_TRUE(s.clickChip(p.line)) << p.name;
        if (p.chooseLater) {
            ui::Button* other = s.hooks.reminderEditorView()->button(u"Other\u2026");
            ASSERT_TRUE(other);
            // The action is called directly, with the button as its own sender, so no mouse event
            // is involved here.
            other->action(*other);
        }
        spin(50);
        ui::QtPopoverWindow* window = shownPopoverWindow();
        ASSERT_TRUE(window) << p.name;
        // Below the chip, as wide as the form.
        const auto rect = *s.port.reminderLayoutManager()->reminderChipRect(
            s.chip(p.line), s.port.text->textContainer(), s.port.text->textContainerOrigin());
        // The window's geometry is in global coordinates, so the chip's bottom is mapped there
        // too. Only y is compared, hence the x of 0, and the cast drops any fraction of a pixel.
        const QPoint chipBottom = s.widget.viewport()->mapToGlobal(QPoint(0, static_cast<int>(rect.maxY())));
        EXPECT_GE(window->geometry().top(), chipBottom.y());
        EXPECT_EQ(window->width(), static_cast<int>(MarkdownReminderEditorView::formWidth));
        const QImage image = s.save(*window, std::string("reminder-popover-") + p.name + "-" + suffix());
        EXPECT_EQ(luminance(image, {4, image.height() / 2}) < 0.5, dark) << p.name;
        if (p.chooseLater) {
            // The date button's calendar opens in its own window beside it, over the form.
            ui::Button* date = s.hooks.reminderEditorView()->button(u"Wed, Mar 4");
            ASSERT_TRUE(date);
            date->action(*date);
            spin(50);
            const auto shown = shownPopoverWindows();
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_GE(shown[1]->geometry().left(), window->geometry().left());
            s.save(*shown[1], "reminder-popover-calendar-" + suffix());
            // Hiding only the calendar window must tell the form that its calendar is gone, and
            // must not close the form with it.
            shown[1]->hide();
            spin(20);
            EXPECT_FALSE(s.hooks.reminderEditorView()->showsCalendar());
            EXPECT_TRUE(window->isVisible());
        }
        // Closed as a click outside closes it: the window goes and nothing is written.
        const std::string before = s.port.string();
        window->hide();
        spin(20);
        EXPECT_FALSE(s.hooks.reminderPopover());
        EXPECT_EQ(s.port.string(), before);
        // Runs the work that closing left on the queue, so that it is done before the next chip is
        // clicked.
        s.queue.runDue();
    }
}

// The suite runs once per appearance, and suffix() keeps the second run from overwriting the
// pictures of the first.
INSTANTIATE_TEST_SUITE_P(Appearances, ReminderPictures,
                         ::testing::Values(ui::Appearance::Name::light, ui::Appearance::Name::dark));

}  // namespace
}  // namespace tovu
