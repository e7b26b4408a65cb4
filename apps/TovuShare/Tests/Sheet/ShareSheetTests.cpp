#include "TovuShare/Sheet/DestinationPicker.h"
#include "TovuShare/Sheet/ShareSheet.h"
#include "TovuShare/Sheet/VoiceNoteControls.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShare/Voice/VoiceNotePlayer.h"
#include "TovuUI/Waveform/RecordingWaveformBars.h"
#include "TovuViews/Waveform/LiveWaveformView.h"
#include "../Voice/ToneFiles.h"
#include "TovuShare/Host/ShareRequest.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TestApplication.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tovu {
namespace {

using testing::application;

TEST(FolderTree, NestsUnderTheNearestListedParentInNaturalOrder) {
    const std::vector<std::string> folders = {"Projects", "Projects/Alpha", "Projects/Alpha/Notes", "Archive/2023", "Item 10", "Item 9"};
    EXPECT_EQ(FolderTree::children("", folders), (std::vector<std::string>{"Archive/2023", "Item 9", "Item 10", "Projects"}));
    EXPECT_EQ(FolderTree::children("Projects", folders), (std::vector<std::string>{"Projects/Alpha"}));
    EXPECT_EQ(FolderTree::children("Projects/Alpha", folders), (std::vector<std::string>{"Projects/Alpha/Notes"}));
    EXPECT_TRUE(FolderTree::children("Archive/2023", folders).empty());
}

TEST(DestinationLabel, NamesNoteFolderOrVault) {
    SharedCaptureDestinations list("Home", std::nullopt, {"R&D"}, {{"Inbox/Reading.md", "Reading list"}}, {}, Date::now());
    const std::pair<SharedCaptureDestination, std::string> cases[] = {
        {SharedCaptureDestination::existingNote("Inbox/Reading.md"), "Add to Reading list"},
        {SharedCaptureDestination::existingNote("Gone/Old.md"), "Add to Gone/Old.md"},
        {SharedCaptureDestination::newNote("R&D/Deep"), "New note in R&D/Deep"},
        {SharedCaptureDestination::vaultRoot(), "New note in Home"},
    };
    for (const auto& [destination, label] : cases) EXPECT_EQ(destinationLabel(list, destination), label);
}

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    std::shared_ptr<ShareCaptureModel> model(std::optional<SharedCaptureDestinations> destinations = std::nullopt) {
        if (destinations) SharedCaptureDestinationBoard(dir.path() / "board.json").write(*destinations);
        ShareCaptureModel::Options options;
        options.inbox = SharedCaptureInbox(dir.path() / "ShareInbox");
        options.board = SharedCaptureDestinationBoard(dir.path() / "board.json");
        options.mainQueue = &queue;
        options.fetch = [](const platform::URL&, const platform::CancellationToken&) { return std::optional<MarkdownRichLink>(); };
        return ShareCaptureModel::make(std::move(options));
    }

    void load(ShareCaptureModel& model, std::vector<ExtensionItem> items) {
        bool done = false;
        model.load(std::move(items), [&] { done = true; });
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return done; }));
        QApplication::processEvents();
    }

    static ExtensionItem textItem(const std::string& text) { return {{ItemProvider::withText(text)}, std::nullopt, std::nullopt}; }

    platform::MainQueue queue;
    testing::TemporaryDirectory dir;
};

TEST_F(SheetTest, SharedTextAndNamesAreShownAsPlainText) {
    auto captureModel = model(SharedCaptureDestinations("Home", std::nullopt, {"R&D"}, {}, {}, Date::now()));
    ShareSheet sheet(captureModel, [] {}, [] {});
    load(*captureModel, {textItem("<b>x</b>")});
    EXPECT_EQ(sheet.windowTitle(), "Save to Tovu");
    EXPECT_EQ(sheet.size(), QSize(480, 480));
    ASSERT_FALSE(sheet.textPreview()->isHidden());
    EXPECT_EQ(sheet.textPreview()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.textPreview()->text(), "<b>x</b>");
    ASSERT_FALSE(sheet.picker()->isHidden());
    const auto actions = sheet.picker()->menu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "New Note in Home");
    ASSERT_NE(actions[1]->menu(), nullptr);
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
        ShareSheet sheet(captureModel, [] {}, [] {});
        load(*captureModel, {textItem(text)});
        // What the reader keeps of blank text is the model's call; the sheet shows whatever it kept.
        const auto& shared = captureModel->capture().sharedText;
        EXPECT_EQ(!sheet.textPreview()->isHidden(), shared && !shared->empty()) << '"' << text << '"';
        if (!preview) {
            EXPECT_TRUE(sheet.textPreview()->isHidden());
        }
        EXPECT_TRUE(sheet.picker()->isHidden());  // no destination list
        EXPECT_TRUE(sheet.fileList()->isHidden());
    }
}

TEST_F(SheetTest, TypingGoesToTheModelAndPickingSetsTheDestination) {
    auto captureModel = model(SharedCaptureDestinations("Home", std::nullopt, {"Inbox"}, {{"Inbox/Reading.md", "Reading list"}}, {}, Date::now()));
    int saves = 0;
    ShareSheet sheet(captureModel, [&] { ++saves; }, [] {});
    load(*captureModel, {});
    sheet.remark()->setPlainText("Because");
    EXPECT_EQ(captureModel->typedText(), "Because");
    const auto actions = sheet.picker()->menu()->actions();
    const auto note = std::find_if(actions.begin(), actions.end(), [](QAction* action) { return action->text() == "Reading list"; });
    ASSERT_NE(note, actions.end());
    (*note)->trigger();
    EXPECT_EQ(captureModel->destination(), SharedCaptureDestination::existingNote("Inbox/Reading.md"));
    EXPECT_EQ(sheet.picker()->text(), "Add to Reading list");
    sheet.saveButton()->click();
    EXPECT_EQ(saves, 1);
}

TEST(ShareRequest, ArgumentsBecomeOneItemAndBadOnesOneSentence) {
    testing::TemporaryDirectory dir;
    const auto request = ShareRequest::parse({"--url", "https://example.org", "--text", "hi", "--vault", dir.path().string()});
    ASSERT_EQ(request.items.size(), 1u);
    EXPECT_EQ(request.items[0].attachments.size(), 2u);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--url"}, {"--nope"}, {(dir.path() / "missing.txt").string()}, {"--vault", (dir.path() / "x").string()},
             {"--request", (dir.path() / "r.json").string()}}) {
        try {
            ShareRequest::parse(bad);
            ADD_FAILURE() << bad[0];
        } catch (const ShareRequestError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.ends_with(".")) << message;
        }
    }
}

class ComposerTest : public SheetTest {
protected:
    std::shared_ptr<ShareRecorder> recorder() {
        auto input = testing::wav(dir.path() / "input.wav", std::vector<double>(120, 0.5));
        return std::make_shared<ShareRecorder>([this, input]() -> std::unique_ptr<platform::AudioInput> {
            if (refuse) return std::make_unique<testing::RefusingInput>();
            return std::make_unique<platform::FileAudioInput>(input);
        });
    }
    void shoot(QWidget& sheet, const char* name) {
        QApplication::sendPostedEvents();  // the layout the last change asked for
        QApplication::processEvents();
        const auto out = std::filesystem::temp_directory_path() / name;
        sheet.grab().save(QString::fromStdString(out.string()));
        std::printf("saved %s\n", out.c_str());
    }
    bool refuse = false;
};

TEST_F(ComposerTest, RecordStopRemoveAndTheStatesBetween) {
    auto captureModel = model();
    load(*captureModel, {textItem("shared")});
    ShareSheet sheet(captureModel, [] {}, [] {}, nullptr, recorder());
    sheet.show();
    auto* voice = sheet.voiceNote();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::empty);
    EXPECT_TRUE(voice->recordButton()->isVisible());
    EXPECT_FALSE(voice->chip()->isVisible());

    voice->recordButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recording);
    EXPECT_TRUE(voice->stopButton()->isVisible());
    EXPECT_TRUE(voice->liveWaveform()->isActive());
    EXPECT_EQ(sheet.hint()->text(), QStringLiteral("Save stops the recording and keeps it"));
    EXPECT_EQ(voice->clock()->text(), QStringLiteral("0:00"));
    shoot(sheet, "tovu-share-recording.png");

    voice->stopButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recorded);
    ASSERT_TRUE(captureModel->capture().audioDuration);
    EXPECT_DOUBLE_EQ(*captureModel->capture().audioDuration, 120 * 1024 / 48000.0);
    EXPECT_EQ(voice->duration()->text(), QStringLiteral("0:02"));
    EXPECT_TRUE(voice->chip()->isVisible());
    EXPECT_TRUE(voice->recordAgainButton()->isVisible());
    EXPECT_FALSE(voice->liveWaveform()->isActive());
    EXPECT_EQ(voice->bars()->peaks().size(), 60u);
    EXPECT_EQ(voice->playButton()->toolTip(), QStringLiteral("Play the voice note"));
    EXPECT_EQ(sheet.hint()->text(), QStringLiteral("Ctrl+\u21A9 Save \u00B7 Esc Cancel"));
    EXPECT_TRUE(std::filesystem::exists(captureModel->recordingURL()));
    shoot(sheet, "tovu-share-recorded.png");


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
    ShareSheet sheet(captureModel, [] {}, [] {}, nullptr, recorder());
    sheet.show();
    auto* voice = sheet.voiceNote();
    voice->startRecording();
    voice->stopRecording();
    const auto note = captureModel->recordingURL();
    const auto before = testing::readFile(note);

    refuse = true;
    voice->recordAgainButton()->click();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recorded);
    EXPECT_TRUE(sheet.banner()->isVisible());
    EXPECT_EQ(sheet.banner()->text(), QStringLiteral("Tovu couldn\u2019t start recording: The audio input could not be started."));
    EXPECT_EQ(testing::readFile(note), before);

    // A start that works replaces the note only when the new recording stops.
    refuse = false;
    voice->recordAgain();
    EXPECT_EQ(voice->state(), VoiceNoteControls::State::recording);
    EXPECT_FALSE(captureModel->capture().audioDuration);
    voice->stopRecording();
    EXPECT_TRUE(std::filesystem::exists(note));
    EXPECT_TRUE(captureModel->capture().audioDuration);
    EXPECT_TRUE(sheet.banner()->isVisible());  // the problem stays for the sheet's life
}

TEST_F(ComposerTest, NoInboxMeansNoRecording) {
    ShareCaptureModel::Options options;
    options.mainQueue = &queue;
    auto captureModel = ShareCaptureModel::make(std::move(options));
    load(*captureModel, {textItem("shared")});
    ShareSheet sheet(captureModel, [] {}, [] {}, nullptr, recorder());
    sheet.show();
    EXPECT_FALSE(sheet.voiceNote()->recordButton()->isEnabled());
    sheet.voiceNote()->startRecording();
    EXPECT_FALSE(sheet.recorder()->isRecording());
    sheet.voiceNote()->play();  // no place for a voice note: nothing happens
    EXPECT_FALSE(sheet.player()->isPlaying());
}

}  // namespace
}  // namespace tovu
