/*
 * Sends key and mouse events to a real panel and checks the controller behind it, the widgets and
 * the activations that come out. Nothing runs on its own: background work is collected in a deque
 * and main queue work waits in a queue on a manual clock, until settle() runs both along with Qt's
 * events. The fixture's input helpers settle after each input, while tests that call QTest
 * directly settle themselves. The row view's test needs no panel and asks a view built by hand.
 */
#include "TovuViews/QuickSwitcher/QuickSwitcherPanel.h"
#include "TovuViews/QuickSwitcher/QuickSwitcherRowView.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace tovu::ui {
namespace {

// An application that already exists is taken as it is, so the platform variable is touched only
// when this call makes the first one.
QApplication& panelApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "QuickSwitcherPanelTests";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    // Kept for the process: Qt's input devices outlive a static application torn down at exit.
    static QApplication* app = new QApplication(count, arguments);
    return *app;
}

// The order of the members matters, as they are destroyed from last to first: the window takes the
// panel with it while the controller, the main queue and the defaults still exist. The panel is a
// plain pointer because its parent window owns it.
class QuickSwitcherPanelTest : public ::testing::Test {
protected:
    QApplication& app = panelApplication();
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "panel.tests"};
    // No test advances this clock, so runDue() runs what is due at its starting time.
    platform::MainQueue main{std::make_shared<platform::ManualClock>()};
    std::deque<platform::Work> pool;
    std::vector<NoteFile> notes;
    std::vector<std::pair<std::string, QuickSwitcherOpening>> activated;
    std::shared_ptr<QuickSwitcherController> controller;
    std::unique_ptr<QWidget> window;
    QuickSwitcherPanel* panel = nullptr;

    void SetUp() override {
        for (const char* path : {"Plan.md", "Projects/2024/Planning.md", "Ideas.md", "Garden/Plants.md"}) {
            notes.emplace_back("/v/" + std::string(path), path, Date::fromUnix(static_cast<double>(notes.size())));
        }
        // Thirty notes that all match "reading", enough to overflow the list and to leave rows
        // beyond the nine numbered ones.
        for (int number = 0; number < 30; ++number) {
            notes.emplace_back("/v/Reading " + std::to_string(number) + ".md",
                               "Reading/Reading " + std::to_string(number) + ".md", Date::fromUnix(100.0 + number));
        }
        // The second executor only stores the work, so a search stays pending until settle() takes
        // it from the pool.
        controller = QuickSwitcherController::make(
            defaults, {&main, [this](platform::Work work) { pool.push_back(std::move(work)); }});
        controller->setSources(
            QuickSwitcherSources{[] { return std::optional<std::string>("work"); },
                                 [] { return std::vector<std::string>{"work"}; }, [] { return std::int64_t{1}; },
                                 [this] { return notes; }, [](const std::string&) { return std::vector<NoteFile>{}; },
                                 [](const std::string&) { return std::optional<std::string>("Work"); },
                                 [] { return std::optional<QuickSwitcherKey>(); }});
        // Checked at every activation in every test of the fixture: the panel has to be closed
        // before the host hears which row was chosen.
        controller->onActivate = [this](const QuickSwitcherRow& row, QuickSwitcherOpening opening) {
            EXPECT_FALSE(controller->isPresented());
            activated.emplace_back(row.id(), opening);
        };
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(30, 20, 30, 40);
        panel = new QuickSwitcherPanel(controller, main, window.get());
        layout->addWidget(panel);
        window->resize(660, 560);
        window->show();
        controller->present();
        settle();
    }

    // Work from the pool may post to the main queue, and what runs there or in Qt's events may
    // fill the pool again, so one pass is not enough. Five rounds bound the wait; a longer chain
    // would be left unfinished.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            while (!pool.empty()) {
                // Taken out of the deque before it runs, because the work may itself add to the
                // pool.
                auto work = std::move(pool.front());
                pool.pop_front();
                work();
            }
            main.runDue();
            QApplication::processEvents();
        }
    }

    // Settles once after the last character, so the pool work started by each letter is still
    // waiting when the next one arrives.
    void type(const char* text) {
        QTest::keyClicks(panel->field(), text);
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(panel->field(), key, modifiers);
        settle();
    }
    // Activating a row closes the panel, so a test has to present it again before it types more.
    void reopen() {
        controller->present();
        settle();
    }
};

using Activations = std::vector<std::pair<std::string, QuickSwitcherOpening>>;

TEST_F(QuickSwitcherPanelTest, KeysDriveTheController) {
    type("pla");
    EXPECT_EQ(controller->text(), "pla");
    ASSERT_GE(controller->rows().size(), 3U);
    EXPECT_EQ(controller->rows()[0].id(), "note:work|Garden/Plants.md");
    key(Qt::Key_Down);
    EXPECT_EQ(controller->highlighted(), 1);
    // The digit counts from one: Ctrl+2 takes rows()[1], the Planning note.
    key(Qt::Key_2, Qt::ControlModifier);  // wherever the highlight is
    EXPECT_FALSE(controller->isPresented());

    reopen();
    type("pla");
    key(Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);  // Shift wins
    reopen();
    type("pla");
    key(Qt::Key_Return, Qt::ControlModifier);
    reopen();
    type("pla");
    key(Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    reopen();
    type("pla");
    key(Qt::Key_Return, Qt::AltModifier);  // Option alone opens here
    // One entry for each activation above, in order: Ctrl+2, then Return with Shift and Ctrl, with
    // Ctrl, with Ctrl and Alt, and with Alt. Shift takes the create row although the first note is
    // highlighted.
    EXPECT_EQ(activated, (Activations{{"note:work|Projects/2024/Planning.md", QuickSwitcherOpening::here},
                                      {"create:pla", QuickSwitcherOpening::here},
                                      {"note:work|Garden/Plants.md", QuickSwitcherOpening::newTab},
                                      {"note:work|Garden/Plants.md", QuickSwitcherOpening::newWindow},
                                      {"note:work|Garden/Plants.md", QuickSwitcherOpening::here}}));

    // Escape works in two steps: with text in the field it only clears it, and with an empty field
    // it closes the panel.
    reopen();
    type("x");
    key(Qt::Key_Escape);
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(panel->field()->text(), "");
    key(Qt::Key_Escape);
    EXPECT_FALSE(controller->isPresented());

    reopen();
    key(Qt::Key_N, Qt::MetaModifier);
    EXPECT_EQ(controller->highlighted(), 1);
    key(Qt::Key_P, Qt::MetaModifier);
    // From row 1 the first press goes to row 0 and the second wraps to the last row. The two
    // presses of N further down wrap back to 0 and reach 1.
    key(Qt::Key_P, Qt::MetaModifier);
    EXPECT_EQ(controller->highlighted(), static_cast<int>(controller->rows().size()) - 1);
    // With other modifiers beside Super the keys go on to the field and move nothing.
    key(Qt::Key_N, Qt::MetaModifier);
    key(Qt::Key_N, Qt::MetaModifier);
    EXPECT_EQ(controller->highlighted(), 1);
    // Super+N alone would go from 1 to 2, so not being at 2 shows that Shift kept the shortcut
    // from acting.
    key(Qt::Key_N, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_NE(controller->highlighted(), 2);
    reopen();
    // Super+P alone would wrap from the first row to the last, so the last row is the one that
    // must not be highlighted.
    key(Qt::Key_P, Qt::MetaModifier | Qt::AltModifier);
    EXPECT_NE(controller->highlighted(), static_cast<int>(controller->rows().size()) - 1);
    const auto count = activated.size();
    // Numbers start at 1, so Ctrl+0 names no row and must activate nothing.
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(activated.size(), count);
}

// The highlight lives in the controller while accessibility reads the list's model and selection,
// so the selection has to follow each move of the highlight.
TEST_F(QuickSwitcherPanelTest, EachRowReadsAsOneElementAndTheHighlightedOneIsSelected) {
    type("pla");
    const QAbstractItemModel& model = *panel->list()->model();
    ASSERT_GE(model.rowCount(), 2);
    // "Garden/Plants.md": the title, then its folder, then its vault.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::AccessibleTextRole).toString(), QStringLiteral("Plants, Garden, Work"));
    const auto selected = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : panel->list()->selectionModel()->selectedIndexes()) rows.push_back(index.row());
        return rows;
    };
    EXPECT_EQ(selected(), std::vector<int>{0});
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{1});
}

TEST_F(QuickSwitcherPanelTest, HoldingCtrlShowsNumbersOnTheFirstNineRows) {
    type("reading");
    // Eleven rows at least, so that index 9 is past the numbered rows and still not the last row,
    // which has a sign of its own.
    ASSERT_GE(controller->rows().size(), 11U);
    // Pressed without a release, so Ctrl counts as held while the panel settles and the rows are
    // read.
    QTest::keyPress(panel->field(), Qt::Key_Control, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(controller->showsNumbers());
    const auto& rows = controller->rows();
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(panel->trailing(rows[index], index), "\u2318" + std::to_string(index + 1));
    EXPECT_EQ(panel->trailing(rows[9], 9), std::nullopt);
    // The last row is the one that creates a note, and it shows the keys for that, Shift and
    // Return, instead of a number.
    EXPECT_EQ(panel->trailing(rows.back(), static_cast<int>(rows.size()) - 1), "\u21E7\u21A9\uFE0E");
    QTest::keyRelease(panel->field(), Qt::Key_Control);
    settle();
    EXPECT_FALSE(controller->showsNumbers());
    EXPECT_EQ(panel->trailing(rows[0], 0), std::nullopt);
}

TEST_F(QuickSwitcherPanelTest, HeightsDividerAndClearButton) {
    EXPECT_FALSE(panel->clearButton()->isVisible());
    // Text after ">" gets no row for creating a note, so this is a way to have no rows at all; the
    // panel is then just its field.
    type(">xyz");
    EXPECT_TRUE(controller->rows().empty());
    EXPECT_EQ(panel->height(), QuickSwitcherPanel::fieldHeight);
    EXPECT_FALSE(panel->divider()->isVisible());
    EXPECT_TRUE(panel->clearButton()->isVisible());
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(controller->text(), "");
    EXPECT_TRUE(panel->field()->hasFocus());
    type("ideas");  // the exact hit, no create row
    EXPECT_EQ(controller->rows().size(), 1U);
    EXPECT_TRUE(panel->divider()->isVisible());
    // The 1 is the divider, which counts only while there are rows to divide from the field.
    EXPECT_EQ(panel->height(), QuickSwitcherPanel::fieldHeight + 1 + panel->list()->height());
    EXPECT_EQ(panel->list()->height(), 30 + 12);
    // Clears the text but leaves the panel open, so "reading" does not get added to "ideas".
    key(Qt::Key_Escape);
    type("reading");
    EXPECT_EQ(panel->list()->height(), QuickSwitcherPanel::maxListHeight);
    EXPECT_LE(panel->width(), QuickSwitcherPanel::maxWidth);
}

TEST_F(QuickSwitcherPanelTest, HighlightScrollsIntoViewAndWrapsToTheTop) {
    type("reading");
    auto* bar = panel->list()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    key(Qt::Key_Up);  // wraps to the last row
    EXPECT_EQ(controller->highlighted(), static_cast<int>(controller->rows().size()) - 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Without this the check above would also pass for a list that has nothing to scroll, where
    // value and maximum are both 0.
    EXPECT_GT(bar->value(), 0);
    key(Qt::Key_Down);  // wraps to the first
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(QuickSwitcherPanelTest, PointingHighlightsTheRowAndScrollsItWhole) {
    type("reading");
    auto* list = panel->list();
    // The last row that shows, only partly.
    int partial = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // A viewport of height h shows the pixels 0 to h - 1, and bottom() is a row's last pixel,
        // so a bottom of h or more means that at least one pixel is cut off.
        if (rect.top() < list->viewport()->height() && rect.bottom() >= list->viewport()->height()) partial = row;
    }
    ASSERT_GE(partial, 0) << "the rows fill the list exactly";
    const QRect rect = list->visualRect(list->model()->index(partial, 0));
    // Two pixels below the row's top, because its centre may lie in the part that does not show.
    QTest::mouseMove(list->viewport(), QPoint(rect.center().x(), rect.top() + 2));
    settle();
    EXPECT_EQ(controller->highlighted(), partial);
    // Measured again, since scrolling the row into view has moved it.
    const QRect shown = list->visualRect(list->model()->index(partial, 0));
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), list->viewport()->height());
}

// That the panel closes first is checked by the onActivate handler from SetUp; here only the
// activated row and the way of opening are compared.
TEST_F(QuickSwitcherPanelTest, ClickActivatesAfterClosing) {
    type("ideas");
    const QRect first = panel->list()->visualRect(panel->list()->model()->index(0, 0));
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, first.center());
    settle();
    EXPECT_EQ(activated, (Activations{{"note:work|Ideas.md", QuickSwitcherOpening::here}}));
}

// Not a fixture test, so it makes the application itself before it uses fonts. The view's fields
// are changed in place between checks, and each answer has to follow the new row and query.
TEST(QuickSwitcherRowView, SymbolsTitlesAndFolders) {
    panelApplication();
    const QuickSwitcherMatch recent{{"v", "Projects/2024/Plan.md", "Café Plan", Date()}, true};
    QuickSwitcherRowView view{
        QuickSwitcherRow::note(recent), "cafe pl", std::nullopt, std::nullopt, false, QFont(), QFont(), 30, 7};
    EXPECT_EQ(view.symbol(), "clock");
    EXPECT_EQ(view.folderDetail(), QString::fromUtf8("Projects \u203A 2024"));
    const auto title = view.title();
    ASSERT_EQ(title.bold.size(), 2);
    // Each word of the query is matched by itself and without regard to case or accent: "cafe"
    // covers "Café" at 0 to 3 and "pl" starts at 5, after the space. Positions count QString
    // units, where é is one, not UTF-8 bytes.
    EXPECT_EQ(std::make_pair(title.bold[0].start, title.bold[0].length), std::make_pair(0, 4));
    EXPECT_EQ(std::make_pair(title.bold[1].start, title.bold[1].length), std::make_pair(5, 2));
    view.query = "";
    // The same recent note has the clock only while there is a query.
    EXPECT_EQ(view.symbol(), "doc.text");
    EXPECT_TRUE(view.title().bold.isEmpty());
    view.row = QuickSwitcherRow::create("Groceries");
    EXPECT_EQ(view.symbol(), "plus");
    EXPECT_EQ(view.title().text, QString::fromUtf8("Create \u201CGroceries\u201D"));
    // "Create " takes seven characters and the opening quote one, so the name starts at 8 and its
    // nine letters are bold without the quotes.
    EXPECT_EQ(view.title().bold.front().start, 8);
    EXPECT_EQ(view.title().bold.front().length, 9);
    EXPECT_TRUE(view.folderDetail().isEmpty());
    view.row = QuickSwitcherRow::command(QuickSwitcherCommand::recordMemo);
    view.query = "voice";
    EXPECT_EQ(view.symbol(), "mic");
    EXPECT_EQ(view.title().bold.front().start, 7);
    view.row = QuickSwitcherRow::note({{"v", "Plan.md", "Plan", Date()}, false});
    EXPECT_TRUE(view.folderDetail().isEmpty());
}

// The pictures go to the shared temporary folder, not to the fixture's own, so they can be looked
// at after the test.
TEST_F(QuickSwitcherPanelTest, Screenshots) {
    const auto screenshots = platform::temporaryDirectory() / "tovu-screenshots";
    std::filesystem::create_directories(screenshots);
    type("pla");
    key(Qt::Key_Down);
    window->grab().save(QString::fromStdString((screenshots / "QuickSwitcherPanel-light.png").string()));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 44));
    dark.setColor(QPalette::Base, QColor(30, 30, 34));
    dark.setColor(QPalette::Text, QColor(235, 235, 240));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    // Set on the window, from which the panel and its children inherit their colours.
    window->setPalette(dark);
    reopen();
    // Ctrl stays down during the second picture, so that one also shows the row numbers.
    QTest::keyPress(panel->field(), Qt::Key_Control, Qt::ControlModifier);
    settle();
    window->grab().save(QString::fromStdString((screenshots / "QuickSwitcherPanel-dark.png").string()));
    QTest::keyRelease(panel->field(), Qt::Key_Control);
    EXPECT_TRUE(std::filesystem::exists(screenshots / "QuickSwitcherPanel-dark.png"));
}

}  // namespace
}  // namespace tovu::ui
