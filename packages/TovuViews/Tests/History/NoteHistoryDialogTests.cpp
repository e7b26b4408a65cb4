/*
 * Drives the history dialog over a real NoteHistory in a temporary folder. Each test makes the
 * application first, because widgets need one, then stacks a history, a view model and a dialog on
 * top of each other. The model gets its versions and previews some time after it is built, so the
 * tests run the event loop until the model has them and only then read the widgets. A restore ends
 * in the callback given to the model, and the bool it returns decides between closing the dialog
 * and showing an alert.
 */
#include "TovuViews/History/NoteHistoryDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/History/NoteHistoryView.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::ui {
namespace {

using Dialog = NoteHistoryDialog;

// Qt picks its platform while the application is constructed, so the variable has to be set before
// that. A process may hold only one application, hence the look for an existing one. The name,
// arguments and count are static because QApplication keeps referring to them for as long as it
// lives.
QApplication& application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static char name[] = "NoteHistoryDialogTests";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    // Kept for the process: a static one is torn down at exit after the platform it needs.
    static auto* app = new QApplication(count, arguments);
    return *app;
}

// Runs the event loop until `done` holds or five seconds pass.
template <typename Condition>
bool spinUntil(Condition done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more, so a condition that came true in the last pass counts and a timeout comes
    // back as false.
    return done();
}

TEST(NoteHistoryDialog, ShowsTheVersionsAndRestoresTheSelectedOne) {
    application();
    tovu::testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "vault");
    auto history = std::make_shared<NoteHistory>(folder / "vault", folder / "local" / "vault", "devicea", "This Mac");
    // The two versions differ in their middle line only: going back to the first brings back "old
    // line" and removes "new line", which is the one and one the summary reports below.
    history->record("# Plan\nold line\nend", "plan.md", VersionCause::askVault);
    history->record("# Plan\nnew line\nend", "plan.md", VersionCause::askVault);

    std::vector<std::string> restored;
    // Captured by reference: false plays a host that refuses the text, and the test turns it to
    // true later for the same dialog.
    bool answer = false;
    auto model = std::make_shared<NoteHistoryView>(history, "plan.md", "Plan", "# Plan\nnew line\nend",
                                                   [&](const std::string& text) {
                                                       restored.push_back(text);
                                                       return answer;
                                                   });
    Dialog dialog(model);
    dialog.show();
    ASSERT_TRUE(spinUntil([&] { return model->selectedPreview() != nullptr; }));

    // One day heading and two rows; the newest holds the text of now and the older is selected.
    QListWidget* list = dialog.versionList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Today");
    EXPECT_TRUE(list->item(1)->text().contains("Current"));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(dialog.summaryLabel()->text().contains("Restoring brings back 1 line and removes 1 line."));
    EXPECT_TRUE(dialog.restoreButton()->isEnabled());
    EXPECT_TRUE(dialog.downloadingLabel()->text().isEmpty());

    const auto screenshots = platform::temporaryDirectory() / "tovu-screenshots";
    std::filesystem::create_directories(screenshots);
    dialog.grab().save(QString::fromStdString((screenshots / "NoteHistoryDialog.png").string()));

    // The host cannot change the note: the alert says so and the sheet stays.
    dialog.restoreButton()->click();
    // Reached while the alert is still up, so the click must not block until the alert is
    // answered.
    ASSERT_NE(dialog.alert(), nullptr);
    EXPECT_EQ(dialog.alert()->text(), "The note could not be changed right now. Nothing was lost; try again.");
    dialog.alert()->reject();
    ASSERT_TRUE(spinUntil([&] { return dialog.alert() == nullptr; }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.restoreButton()->isEnabled());

    answer = true;
    dialog.restoreButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The callback notes the text before it answers, so the refused attempt is in the list as well
    // as the accepted one.
    EXPECT_EQ(restored, (std::vector<std::string>{"# Plan\nold line\nend", "# Plan\nold line\nend"}));

    // Choosing the current version disables Restore.
    Dialog again(std::make_shared<NoteHistoryView>(history, "plan.md", "Plan", "# Plan\nnew line\nend",
                                                   [](const std::string&) { return true; }));
    ASSERT_TRUE(spinUntil([&] { return again.model().selectedPreview() != nullptr; }));
    // Row 0 is the day heading, so row 1 is the newest version, whose text equals the current text
    // given to the model.
    again.versionList()->setCurrentRow(1);
    ASSERT_TRUE(spinUntil([&] { return again.model().selectedPreview() != nullptr; }));
    EXPECT_TRUE(again.summaryLabel()->text().endsWith("This is the note as it is now."));
    EXPECT_FALSE(again.restoreButton()->isEnabled());
}

TEST(NoteHistoryDialog, AnEmptyHistoryShowsItsEmptyState) {
    application();
    tovu::testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "vault");
    auto history = std::make_shared<NoteHistory>(folder / "vault", folder / "local" / "vault", "devicea", "This Mac");
    auto model =
        std::make_shared<NoteHistoryView>(history, "none.md", "None", "text", [](const std::string&) { return true; });
    Dialog dialog(model);
    // With no version to select there is no preview to wait for. A listing that has a value but no
    // rows tells a finished, empty history from one still being read.
    ASSERT_TRUE(spinUntil([&] { return model->listing().has_value(); }));
    EXPECT_EQ(dialog.versionList()->count(), 0);
    EXPECT_FALSE(dialog.restoreButton()->isEnabled());
}

}  // namespace
}  // namespace tovu::ui
