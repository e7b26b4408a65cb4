/*
 * Tests the completion popup: its size, selection, placement on screens, mouse handling and its
 * native Qt window. Most tests use a fixture with two made-up screens and read the panel's frame
 * without a real window. The last one attaches a Qt presenter, runs the event loop and examines
 * the window and its pixels. The screen provider is state shared by all panels, so the tests put
 * it back to null when they are done.
 */
#include "TovuMarkdownEditor/Commands/MarkdownCompletionList.h"
#include "TovuUI/Qt/QtPanelWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <filesystem>

namespace tovu {
namespace {

using CompletionItem = MarkdownCompletionItem;

// Names count from zero, so row n holds "note n", and two calls with the same count give equal
// items.
std::vector<CompletionItem> plainItems(int count) {
    std::vector<CompletionItem> items;
    for (int i = 0; i < count; ++i) items.emplace_back("note " + std::to_string(i));
    return items;
}

class MarkdownCompletionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each screen has a full frame and a visible part. The first is 800 high but visible only
        // from 25 to 785; the second lies to its right, starts at x = 1000 and is visible in full.
        ui::Panel::setScreenProvider([] {
            return std::vector<ui::Screen>{{{0, 0, 1000, 800}, {0, 25, 1000, 760}},
                                           {{1000, 0, 800, 600}, {1000, 0, 800, 600}}};
        });
    }
    // The provider is static and would otherwise stay in force for later tests.
    void TearDown() override { ui::Panel::setScreenProvider(nullptr); }
};

TEST_F(MarkdownCompletionListTest, HeightsFollowRowsAndSubtitles) {
    MarkdownCompletionList list;
    const ui::Rect anchor{100, 100, 0, 16};
    list.show(plainItems(1), anchor);
    // One row of 22 points plus an inset of 4 above and below.
    EXPECT_EQ(list.panel().frame().height(), 30);
    list.show(plainItems(12), anchor);
    // Growth stops at nine rows: 9 * 22 + 8 = 206, although there are twelve items.
    EXPECT_EQ(list.panel().frame().height(), 206);
    EXPECT_EQ(list.panel().frame().width(), 340);
    auto subtitled = plainItems(12);
    // One subtitle is enough to make all rows 38 points high; nine of them give 9 * 38 + 8 = 350.
    subtitled[5].subtitle = "in Projects";
    list.show(subtitled, anchor);
    EXPECT_EQ(list.rowHeight(), 38);
    EXPECT_EQ(list.panel().frame().height(), 350);
    // An empty subtitle is no subtitle.
    auto emptySubtitle = plainItems(2);
    emptySubtitle[0].subtitle = "";
    list.show(emptySubtitle, anchor);
    EXPECT_EQ(list.rowHeight(), 22);
}

TEST_F(MarkdownCompletionListTest, SelectionKeepsForTheSameItemsAndWraps) {
    MarkdownCompletionList list;
    const ui::Rect anchor{100, 100, 0, 16};
    list.moveSelection(1);  // nothing to select
    EXPECT_EQ(list.selectedRow(), std::nullopt);
    list.show(plainItems(3), anchor);
    EXPECT_EQ(list.selectedRow(), 0u);
    // One step up from the first row wraps to the last.
    list.moveSelection(-1);
    EXPECT_EQ(list.selectedRow(), 2u);
    list.moveSelection(1);
    EXPECT_EQ(list.selectedRow(), 0u);
    list.moveSelection(1);
    list.moveSelection(1);
    EXPECT_EQ(list.selectedRow(), 2u);
    list.moveSelection(1);
    EXPECT_EQ(list.selectedRow(), 0u);
    list.moveSelection(-7);  // more than the list upwards: no row
    EXPECT_EQ(list.selectedRow(), 0u);
    // Moves off row 0 first, so that a kept selection can be told from a reset one.
    list.moveSelection(2);
    list.show(plainItems(3), anchor);
    EXPECT_EQ(list.selectedRow(), 2u) << "the same items keep the user's row";
    EXPECT_EQ(list.selection(), CompletionItem("note 2"));
    // A fourth item makes it a different list, so the selection returns to the first row even
    // though "note 2" is still there.
    list.show(plainItems(4), anchor);
    EXPECT_EQ(list.selectedRow(), 0u);
}

TEST_F(MarkdownCompletionListTest, ScreenEdges) {
    MarkdownCompletionList list;
    struct Case {
        ui::Rect anchor;
        double x, y;
    };
    // Three rows make the panel 340 by 74. In the first case y is 100 + 16 + 4 = 120. In the
    // second, 720 + 74 = 794 would pass 785, so the panel goes above the anchor, to 622. In the
    // last, the right edge of the second screen is 1800, and 1800 - 340 - 8 = 1452.
    const std::vector<Case> cases{
        {{100, 100, 0, 16}, 100, 120},           // 4 points below the line
        {{100, 700, 0, 16}, 100, 700 - 4 - 74},  // past the visible bottom (785): above the line
        {{900, 100, 0, 16}, 1000 - 348, 120},    // near the right edge: 8 points inside
        {{2, 100, 0, 16}, 8, 120},               // near the left edge
        {{1500, 100, 0, 16}, 1452, 120},         // the second screen's frame holds the anchor
    };
    for (const auto& c : cases) {
        list.show(plainItems(3), c.anchor);
        EXPECT_EQ(list.panel().frame().x(), c.x) << c.anchor.x() << "," << c.anchor.y();
        EXPECT_EQ(list.panel().frame().y(), c.y) << c.anchor.x() << "," << c.anchor.y();
    }
    ui::Panel::setScreenProvider(nullptr);
    list.show(plainItems(3), {-50, 5000, 0, 16});
    // Only the usual offset below the line is applied, 5000 + 16 + 4, and x may even be negative.
    EXPECT_EQ(list.panel().frame().origin, (ui::Point{-50, 5020})) << "without screens the position stands";
}

TEST_F(MarkdownCompletionListTest, ShowingNothingHidesAndClicksAccept) {
    MarkdownCompletionList list;
    list.show({}, {0, 0, 0, 16});
    EXPECT_FALSE(list.panel().isVisible());
    list.show(plainItems(3), {100, 100, 0, 16});
    EXPECT_TRUE(list.panel().isVisible());
    std::optional<CompletionItem> accepted;
    list.onAccept = [&](const CompletionItem& item) { accepted = item; };
    // Row 2 of 22-point rows below the 4-point inset.
    list.panel().host().dispatchMouse(
        {ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {50, 4 + 2 * 22 + 5}, 1, 0});
    // The press alone accepts; no release is sent. The y of 53 falls in the third row, which
    // covers 48 to 70.
    EXPECT_EQ(accepted, CompletionItem("note 2"));
    EXPECT_EQ(list.selectedRow(), 2u);
    // Showing an empty list also drops the old items and the selection, not just the panel.
    list.show({}, {0, 0, 0, 16});
    EXPECT_FALSE(list.panel().isVisible());
    EXPECT_TRUE(list.items().empty());
    EXPECT_EQ(list.selection(), std::nullopt);
}

// Qt allows one application object per process, so an existing one is reused. The platform is
// chosen before construction, since it is read there, and a value set from outside is respected.
QApplication& application() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "TovuMarkdownEditorTests";
    // QApplication keeps references to the argument count and array, so both must live as long as
    // it does.
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    static QApplication* app = new QApplication(count, arguments);  // never destroyed, as Qt wants
    return *app;
}

TEST(MarkdownCompletionListWindow, ShowsAsANonActivatingToolWindow) {
    // Must come before the first widget is created.
    application();
    ui::installQtScreenProvider();
    QWidget editor;
    editor.resize(600, 400);
    editor.show();
    MarkdownCompletionList list;
    // Set before `show`, so that the panel has a Qt window to appear in.
    list.panel().setPresenter(ui::makeQtPanelPresenter(&editor));
    auto items = plainItems(4);
    items[1] = CompletionItem("swift", "Swift", "Apple's language");
    items[2] = CompletionItem("a very long note title that cannot fit in the row of the completion list at all");
    list.show(items, {40, 40, 0, 16});
    // Events are processed for about 100 ms to let the window appear and paint before it is
    // inspected.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);

    ui::QtPanelWindow* window = nullptr;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = dynamic_cast<ui::QtPanelWindow*>(widget); panel && panel->isVisible()) window = panel;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    // The list opens 4 points below the 16-point anchor at y = 40, hence 60. The one subtitle
    // makes all four rows 38 high, 160 in total.
    EXPECT_EQ(window->geometry(), QRect(40, 60, 340, 4 * 38 + 8));
    // (The offscreen platform activates every window it shows, so activation itself is not looked at.)

    const QImage shot = window->grab().toImage();
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    const auto folder =
        std::filesystem::path(dir ? dir : (std::filesystem::temp_directory_path() / "tovu-screenshots").string());
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "completion-list.png").string())));
    // The selected first row is drawn on the selection colour, the second row is not.
    const QColor selected = shot.pixelColor(6, 4 + 3);
    const QColor plain = shot.pixelColor(6, 4 + 38 + 3);
    EXPECT_LT(selected.redF(), 0.3);
    EXPECT_GT(plain.redF(), 0.8);

    list.hide();
    EXPECT_FALSE(window->isVisible());
    // This test does not use the fixture, so it removes the Qt screen provider itself.
    ui::Panel::setScreenProvider(nullptr);
}

}  // namespace
}  // namespace tovu
