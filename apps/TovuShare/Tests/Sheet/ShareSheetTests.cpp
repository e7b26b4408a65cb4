/*
 * Builds a capture model over a temporary inbox and destination board, puts a share sheet on it,
 * and checks what the widgets show and what typing and clicks write back to the model. A model's
 * load reports its end through the fixture's main queue, so a test has to run that queue before it
 * reads the sheet. The voice note cases give the sheet a recorder fed from a WAV file, so they
 * need no microphone. The last test renders the sheet to images and measures contrast on their
 * pixels. Folder order, destination labels and argument parsing are tested on plain values.
 */
#include "../Voice/ToneFiles.h"
#include "TestApplication.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuShare/Host/ShareRequest.h"
#include "TovuShare/Sheet/DestinationPicker.h"
#include "TovuShare/Sheet/PlainText.h"
#include "TovuShare/Sheet/ShareSheet.h"
#include "TovuShare/Sheet/VoiceNoteControls.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShare/Voice/VoiceNotePlayer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuViews/Waveform/LiveWaveformView.h"
#include "TovuViews/Waveform/RecordingWaveformBars.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tovu {
namespace {

using testing::application;

// A folder's parent is the nearest ancestor that is itself in the list, and results are full
// paths, not last components. "Projects/Alpha/Notes" therefore belongs to "Projects/Alpha" and
// does not show up again under "Projects".
TEST(FolderTree, NestsUnderTheNearestListedParentInNaturalOrder) {
    const std::vector<std::string> folders = {"Projects",     "Projects/Alpha", "Projects/Alpha/Notes",
                                              "Archive/2023", "Item 10",        "Item 9"};
    // "Archive" is not listed, so "Archive/2023" rises to the top level under its full path.
    // Digits compare as numbers: "Item 9" comes before "Item 10", which a plain string sort would
    // reverse.
    EXPECT_EQ(FolderTree::children("", folders),
              (std::vector<std::string>{"Archive/2023", "Item 9", "Item 10", "Projects"}));
    EXPECT_EQ(FolderTree::children("Projects", folders), (std::vector<std::string>{"Projects/Alpha"}));
    EXPECT_EQ(FolderTree::children("Projects/Alpha", folders), (std::vector<std::string>{"Projects/Alpha/Notes"}));
    EXPECT_TRUE(FolderTree::children("Archive/2023", folders).empty());
}

TEST(DestinationLabel, NamesNoteFolderOrVault) {
    SharedCaptureDestinations list("Home", std::nullopt, {"R&D"}, {{"Inbox/Reading.md", "Reading list"}}, {},
                                   Date::now());
    // A listed note is named by its title and an unlisted one by its path. A folder is named by
    // its path even when, like "R&D/Deep", it is not in the list, and the root takes the vault's
    // name. The ampersand stays single here; doubling it is left to the menu.
    const std::pair<SharedCaptureDestination, std::string> cases[] = {
        {SharedCaptureDestination::existingNote("Inbox/Reading.md"), "Add to Reading list"},
        {SharedCaptureDestination::existingNote("Gone/Old.md"), "Add to Gone/Old.md"},
        {SharedCaptureDestination::newNote("R&D/Deep"), "New note in R&D/Deep"},
        {SharedCaptureDestination::vaultRoot(), "New note in Home"},
    };
    for (const auto& [destination, label] : cases) EXPECT_EQ(destinationLabel(list, destination), label);
}

// The fixture for tests that need a sheet. Models and sheets are locals of the test bodies, so
// they are gone before the queue and the directory they use.
class SheetTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is constructed; repeated calls
    // return the same object.
    void SetUp() override { application(); }

    // Without destinations no board file is written, which is how a test gets a sheet whose picker
    // stays hidden. With them, the file is written before the model is made, so it is there
    // whenever the model comes to read it.
    std::shared_ptr<ShareCaptureModel> model(std::optional<SharedCaptureDestinations> destinations = std::nullopt) {
        if (destinations) SharedCaptureDestinationBoard(dir.path() / "board.json").write(*destinations);
        ShareCaptureModel::Options options;
        options.inbox = SharedCaptureInbox(dir.path() / "ShareInbox");
        options.board = SharedCaptureDestinationBoard(dir.path() / "board.json");
        options.mainQueue = &queue;
        // Link lookups answer at once with no card, so a shared address causes no network traffic.
        options.fetch = [](const platform::URL&, const platform::CancellationToken&) {
            return std::optional<MarkdownRichLink>();
        };
        return ShareCaptureModel::make(std::move(options));
    }

    // Returns void because ASSERT macros can only leave a void function. A timeout therefore ends
    // this helper with a recorded failure, while the calling test carries on.
    void load(ShareCaptureModel& model, std::vector<ExtensionItem> items) {
        bool done = false;
        model.load(std::move(items), [&] { done = true; });
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return done; }));
        // The queue has delivered the model's change by now; this lets Qt handle the events the
        // change posted to the widgets, such as layout requests.
        QApplication::processEvents();
    }

    static ExtensionItem textItem(const std::string& text) {
        return {{ItemProvider::withText(text)}, std::nullopt, std::nullopt};
    }

    // Models keep this queue's address, so it has to outlive them.
    platform::MainQueue queue;
    testing::TemporaryDirectory dir;
};

// Shared text and folder names come from outside, so characters with a meaning to Qt, such as tags
// and ampersands, must appear literally.
TEST_F(SheetTest, SharedTextAndNamesAreShownAsPlainText) {
    auto captureModel = model(SharedCaptureDestinations("Home", std::nullopt, {"R&D"}, {}, {}, Date::now()));
    ShareSheet sheet(
        captureModel, [] {}, [] {});
    load(*captureModel, {textItem("<b>x</b>")});
    EXPECT_EQ(sheet.windowTitle(), "Save to Tovu");
    EXPECT_EQ(sheet.size(), QSize(480, 480));
    // The sheet is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the sheet itself hid the widget.
    ASSERT_FALSE(sheet.textPreview()->isHidden());
    // The format is the check that matters: text() returns the string as it was set in any format,
    // while the default automatic format would draw "<b>x</b>" as a bold x.
    EXPECT_EQ(sheet.textPreview()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.textPreview()->text(), "<b>x</b>");
    ASSERT_FALSE(sheet.picker()->isHidden());
    const auto actions = sheet.picker()->menu()->actions();
    // Fatal, because the lines below index the first two actions.
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "New Note in Home");
    ASSERT_NE(actions[1]->menu(), nullptr);
    // A single ampersand in an action's text marks a keyboard mnemonic and is not drawn. "R&D" has
    // to be set as "R&&D" to read as R&D.
    EXPECT_EQ(actions[1]->menu()->actions().at(0)->text(), "R&&D");
    EXPECT_EQ(sheet.hint()->text(), QString::fromUtf8("Ctrl+\u21A9 Save \u00B7 Esc Cancel"));
}

TEST_F(SheetTest, PreviewAndPickerFollowTheModel) {
    struct Case {
        std::string text;
        bool preview;
    };
    for (const auto& [text, preview] : {Case{"", false}, Case{"   ", true}, Case{"words", true}}) {
        auto captureModel = model();
        ShareSheet sheet(
            captureModel, [] {}, [] {});
        load(*captureModel, {textItem(text)});
        // What the reader keeps of blank text is the model's call; the sheet shows whatever it kept.
        const auto& shared = captureModel->capture().sharedText;
        // Both sides are yes-or-no values: the preview shows exactly when the model kept some text
        // that is not empty.
        EXPECT_EQ(!sheet.textPreview()->isHidden(), shared && !shared->empty()) << '"' << text << '"';
        // The empty text has a fixed outcome, a hidden preview. The other two are judged by the
        // comparison above, which follows whatever the model kept.
        if (!preview) {
            EXPECT_TRUE(sheet.textPreview()->isHidden());
        }
        EXPECT_TRUE(sheet.picker()->isHidden());  // no destination list
        EXPECT_TRUE(sheet.fileList()->isHidden());
    }
}

// Follows the data from widget to model: the remark field sets the typed text, a menu action sets
// the destination, and the picker's own label then changes to match.
TEST_F(SheetTest, TypingGoesToTheModelAndPickingSetsTheDestination) {
    auto captureModel = model(SharedCaptureDestinations("Home", std::nullopt, {"Inbox"},
                                                        {{"Inbox/Reading.md", "Reading list"}}, {}, Date::now()));
    int saves = 0;
    ShareSheet sheet(
        captureModel, [&] { ++saves; }, [] {});
    // Nothing is shared here; the picker still fills, since its entries come from the board file.
    load(*captureModel, {});
    // Setting the text from code emits the same change signal as typing, so the model has it
    // without the queue being run.
    sheet.remark()->setPlainText("Because");
    EXPECT_EQ(captureModel->typedText(), "Because");
    const auto actions = sheet.picker()->menu()->actions();
    // Notes are top-level actions, unlike folders, which sit in a submenu. Searching by title
    // keeps the test independent of their position.
    const auto note =
        std::find_if(actions.begin(), actions.end(), [](QAction* action) { return action->text() == "Reading list"; });
    // Fatal, because the end iterator must not be dereferenced below.
    ASSERT_NE(note, actions.end());
    (*note)->trigger();
    EXPECT_EQ(captureModel->destination(), SharedCaptureDestination::existingNote("Inbox/Reading.md"));
    EXPECT_EQ(sheet.picker()->text(), "Add to Reading list");
    // The sheet passes saving on to the callback it was built with. One click has to give one
    // call.
    sheet.saveButton()->click();
    EXPECT_EQ(saves, 1);
}

// An address and a text given together are two attachments of a single item, not two items. The
// bad argument lists cover a missing value, an unknown option, and a file, a vault and a request
// that do not exist.
TEST(ShareRequest, ArgumentsBecomeOneItemAndBadOnesOneSentence) {
    testing::TemporaryDirectory dir;
    const auto request =
        ShareRequest::parse({"--url", "https://example.org", "--text", "hi", "--vault", dir.path().string()});
    ASSERT_EQ(request.items.size(), 1u);
    EXPECT_EQ(request.items[0].attachments.size(), 2u);
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--url"},
                                               {"--nope"},
                                               {(dir.path() / "missing.txt").string()},
                                               {"--vault", (dir.path() / "x").string()},
                                               {"--request", (dir.path() / "r.json").string()}}) {
        // Parsing has to throw for each list. If it returns, the failure names the first argument
        // and the loop goes on; an exception of another type is not caught here and fails the
        // test.
        try {
            ShareRequest::parse(bad);
            ADD_FAILURE() << bad[0];
        } catch (const ShareRequestError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.ends_with(".")) << message;
        }
    }
}

// Adds a recorder with a file as its input, and a switch that makes that input refuse to start.
class ComposerTest : public SheetTest {
protected:
    std::shared_ptr<ShareRecorder> recorder() {
        // One level stands for one buffer of 1024 frames at 48000 Hz, so 120 levels make 2.56
        // seconds of sound.
        auto input = testing::wav(dir.path() / "input.wav", std::vector<double>(120, 0.5));
        // The recorder calls this factory when it starts, not when it is built. It reads the flag
        // through the fixture at that moment, so a test can change the outcome of the next start
        // on a sheet that already exists.
        return std::make_shared<ShareRecorder>([this, input]() -> std::unique_ptr<platform::AudioInput> {
            if (refuse) return std::make_unique<testing::RefusingInput>();
            return std::make_unique<platform::FileAudioInput>(input);
        });
    }
    void shoot(QWidget& sheet, const char* name) {
        QApplication::sendPostedEvents();  // the layout the last change asked for
        QApplication::processEvents();
        // The picture goes to the system's temporary directory under a fixed name, replacing one
        // left by an earlier run.
        const auto out = std::filesystem::temp_directory_path() / name;
        sheet.grab().save(QString::fromStdString(out.string()));
        std::printf("saved %s\n", out.c_str());
    }
    bool refuse = false;
};

// Walks one sheet through empty, recording, recorded and empty again, checking widgets, model and
// disk at each stop.
TEST_F(ComposerTest, RecordStopRemoveAndTheStatesBetween) {
    auto captureModel = model();
    // The model is loaded before the sheet exists, so the sheet has to take up what the model
    // already holds instead of waiting for a change.
    load(*captureModel, {textItem("shared")});
    ShareSheet sheet(
        captureModel, [] {}, [] {}, nullptr, recorder());
    // From here on the tests ask isVisible(), which is true only for widgets inside a shown
    // window.
    sheet.show();
    auto* voice = sheet.voiceNote();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::empty);
    EXPECT_TRUE(voice->recordButton()->isVisible());
    EXPECT_FALSE(voice->chip()->isVisible());

    voice->recordButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recording);
    EXPECT_TRUE(voice->stopButton()->isVisible());
    EXPECT_TRUE(voice->liveWaveform()->isActive());
    // Save means something else during a recording, so the hint says so and returns to the usual
    // keys after the stop.
    EXPECT_EQ(sheet.hint()->text(), QStringLiteral("Save stops the recording and keeps it"));
    EXPECT_EQ(voice->clock()->text(), QStringLiteral("0:00"));
    shoot(sheet, "tovu-share-recording.png");

    voice->stopButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recorded);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(captureModel->capture().audioDuration);
    EXPECT_DOUBLE_EQ(*captureModel->capture().audioDuration, 120 * 1024 / 48000.0);
    // 120 buffers of 1024 frames at 48000 Hz last 2.56 seconds. The label drops the fraction;
    // rounding would give 0:03.
    EXPECT_EQ(voice->duration()->text(), QStringLiteral("0:02"));
    EXPECT_TRUE(voice->chip()->isVisible());
    EXPECT_TRUE(voice->recordAgainButton()->isVisible());
    EXPECT_FALSE(voice->liveWaveform()->isActive());
    // 120 buffers shared among 60 bars, two to a bar.
    EXPECT_EQ(voice->bars()->peaks().size(), 60u);
    EXPECT_EQ(voice->playButton()->toolTip(), QStringLiteral("Play the voice note"));
    EXPECT_EQ(sheet.hint()->text(), QStringLiteral("Ctrl+\u21A9 Save \u00B7 Esc Cancel"));
    EXPECT_TRUE(std::filesystem::exists(captureModel->recordingURL()));
    shoot(sheet, "tovu-share-recorded.png");

    // Removing a note has to clear three places: the duration in the model, the file on disk and
    // the peaks in the recorder. One left behind would contradict the empty state.
    voice->removeButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::empty);
    EXPECT_FALSE(captureModel->capture().audioDuration);
    EXPECT_FALSE(std::filesystem::exists(captureModel->recordingURL()));
    EXPECT_TRUE(sheet.recorder()->peaks().empty());
    EXPECT_FALSE(voice->chip()->isVisible());
}

TEST_F(ComposerTest, RecordAgainThatCannotStartKeepsTheOldNoteAndShowsWhy) {
    auto captureModel = model();
    load(*captureModel, {textItem("shared")});
    ShareSheet sheet(
        captureModel, [] {}, [] {}, nullptr, recorder());
    sheet.show();
    auto* voice = sheet.voiceNote();
    voice->startRecording();
    voice->stopRecording();
    const auto note = captureModel->recordingURL();
    // The old note's bytes are kept for comparison, since a file that merely exists could still
    // have been cut short or rewritten.
    const auto before = testing::readFile(note);

    refuse = true;
    // The failed start has to fall back to the recorded state, not to empty, because the earlier
    // note is still there to play or save.
    voice->recordAgainButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recorded);
    EXPECT_TRUE(sheet.banner()->isVisible());
    EXPECT_EQ(sheet.banner()->text(),
              QStringLiteral("Tovu couldn\u2019t start recording: The audio input could not be started."));
    EXPECT_EQ(testing::readFile(note), before);

    // A start that works replaces the note only when the new recording stops.
    refuse = false;
    voice->recordAgain();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recording);
    // The model drops the old duration as soon as the new recording runs, although the old file
    // stays on disk until the stop.
    EXPECT_FALSE(captureModel->capture().audioDuration);
    voice->stopRecording();
    EXPECT_TRUE(std::filesystem::exists(note));
    EXPECT_TRUE(captureModel->capture().audioDuration);
    EXPECT_TRUE(sheet.banner()->isVisible());  // the problem stays for the sheet's life
}

TEST_F(ComposerTest, NoInboxMeansNoRecording) {
    // The fixture's model() sets an inbox, so this model is built by hand without one and has
    // nowhere to put a recording.
    ShareCaptureModel::Options options;
    options.mainQueue = &queue;
    auto captureModel = ShareCaptureModel::make(std::move(options));
    load(*captureModel, {textItem("shared")});
    ShareSheet sheet(
        captureModel, [] {}, [] {}, nullptr, recorder());
    sheet.show();
    EXPECT_FALSE(sheet.voiceNote()->recordButton()->isEnabled());
    // Called directly because a disabled button ignores clicks; the method has to refuse by itself
    // too.
    sheet.voiceNote()->startRecording();
    EXPECT_FALSE(sheet.recorder()->isRecording());
    sheet.voiceNote()->play();  // no place for a voice note: nothing happens
    EXPECT_FALSE(sheet.player()->isPlaying());
}

// The sheet in light and dark, at 1x and 2x: every secondary text reads against what it is drawn
// on (at least 4.5:1, measured on the screenshot's own pixels), the Save button shows keyboard
// focus, and the destination menu marks only the current choice. The screenshots stay in
// $TOVU_SCREENSHOT_DIR when it is set, for a person to look at.
TEST_F(SheetTest, SecondaryTextsReadInLightAndDarkAtEveryScale) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette original = QApplication::palette();
    const auto darkPalette = [] {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        palette.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xef));
        palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        palette.setColor(QPalette::Text, QColor(0xec, 0xec, 0xef));
        palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
        palette.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xef));
        return palette;
    };
    // The darkest and lightest pixels of a label, which are its text and its background.
    const auto measured = [](const QImage& shot, const QWidget& sheet, const QWidget& label) {
        // Widget positions are in logical pixels and the image is in device pixels. At scale 2 a
        // label at (10, 20) starts at (20, 40) in the image.
        const QRect area(label.mapTo(&sheet, QPoint(0, 0)) * shot.devicePixelRatio(),
                         label.size() * shot.devicePixelRatio());
        // The background is one sample two device pixels in from the corner, so it relies on no
        // glyph reaching that spot.
        QColor background = shot.pixelColor(area.topLeft() + QPoint(2, 2));
        // 1 is the contrast of a colour with itself, the lowest ratio there is.
        double farthest = 1;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive bounds.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                farthest = std::max(farthest, contrastRatio(shot.pixelColor(x, y), background));
        }
        return farthest;
    };
    // Null when the variable is unset; then nothing is written.
    const char* folder = std::getenv("TOVU_SCREENSHOT_DIR");
    for (const bool dark : {false, true}) {
        for (const qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + " at " + std::to_string(scale));
            QApplication::setPalette(dark ? darkPalette() : original);
            auto captureModel =
                model(SharedCaptureDestinations("Home", std::nullopt, {"Projects", "Reading"},
                                                {{"Inbox/Reading.md", "Reading list"}}, {}, Date::now()));
            ShareSheet sheet(
                captureModel, [] {}, [] {});
            load(*captureModel, {textItem("A paragraph that was shared from another program, long enough to wrap onto "
                                          "a second line of the preview.")});
            sheet.show();
            // Focus arrives with the Tab reason, as it does when a person moves through the sheet
            // by keyboard.
            sheet.saveButton()->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // The image has scale times the sheet's pixels and carries the ratio, so the sheet
            // renders at its logical size with finer detail: 480 by 480 becomes 960 by 960 at
            // scale 2.
            QImage shot(sheet.size() * scale, QImage::Format_ARGB32);
            shot.setDevicePixelRatio(scale);
            shot.fill(Qt::transparent);
            sheet.render(&shot);
            if (folder) shot.save(QString("%1/sheet-%2-%3x.png").arg(folder, dark ? "dark" : "light").arg(scale));
            // The text with the least ink decides: the contrast of its most contrasting pixel
            // is that of its glyphs' cores.
            EXPECT_GE(measured(shot, sheet, *sheet.textPreview()), 4.5);
            EXPECT_GE(measured(shot, sheet, *sheet.hint()), 4.5);
            EXPECT_GE(measured(shot, sheet, *sheet.remark()), 4.5) << "the composer's placeholder";
            // The focus ring: the pixel just inside the Save button's edge differs from the window.
            const QPoint edge = sheet.saveButton()->mapTo(&sheet, QPoint(0, sheet.saveButton()->height() / 2));
            const QColor ring = shot.pixelColor((edge + QPoint(1, 0)) * scale);
            EXPECT_GE(contrastRatio(ring, sheet.palette().color(QPalette::Window)), 3.0) << ring.name().toStdString();
            sheet.saveButton()->clearFocus();
            QApplication::processEvents();
            QImage unfocused(sheet.size() * scale, QImage::Format_ARGB32);
            unfocused.setDevicePixelRatio(scale);
            sheet.render(&unfocused);
            // The same pixel without focus has to be close to the window's colour. This shows that
            // the contrast above came from the focus ring and not from the button's ordinary
            // frame.
            EXPECT_LT(contrastRatio(unfocused.pixelColor((edge + QPoint(1, 0)) * scale),
                                    sheet.palette().color(QPalette::Window)),
                      1.5);

            const auto actions = sheet.picker()->menu()->actions();
            int marked = 0;
            for (const auto* action : actions) {
                // The current choice is carried by the action's data and an icon, not by a check
                // mark, so no action may be checkable.
                EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
                if (action->data().toBool()) {
                    ++marked;
                    EXPECT_FALSE(action->icon().isNull());
                }
            }
            // Nothing was picked, so the one marked entry is the destination the model starts
            // with.
            EXPECT_EQ(marked, 1);
        }
    }
    QApplication::setPalette(original);
}

}  // namespace
}  // namespace tovu
