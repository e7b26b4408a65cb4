/*
 * Drives the card for an embedded recording: its layout, titles, detail line, playback and seeking
 * on the waveform. A rig builds the card over a generated audio file and collects the card's
 * requests for a description, so a test can answer them when and in the order it likes. The length
 * is found separately from that description and arrives through the shared main queue, so tests
 * wait for it before they seek or read the time. Playback is shared across cards, so it is stopped
 * around the test that uses it.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPlayback.h"

#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

// A recording card over a 125-second take, its describer answering when the test says.
struct RecordingCardRig {
    // Members are destroyed in reverse order, so the view goes before the files and the request
    // list it uses. The path is built from the folder and must come after it.
    testing::TemporaryDirectory folder;
    fs::path take = folder / "take.m4a";
    std::vector<std::pair<fs::path, std::function<void(std::optional<MarkdownRecordingEmbed>)>>> asked;
    std::unique_ptr<MarkdownEmbedBlockView> view;

    RecordingCardRig() {
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=125 -c:a aac '" + take.string() + "'";
        // An ASSERT cannot be used in a constructor, so a failed ffmpeg run is recorded here and
        // the test goes on.
        EXPECT_EQ(std::system(command.c_str()), 0);
        view = std::make_unique<MarkdownEmbedBlockView>(
            "take.m4a", take, MarkdownEmbedKind::audio,
            [this](const fs::path& url, auto completion) { asked.emplace_back(url, completion); });
        // A null sink lets the player run without an audio device.
        view->playerOptions.mixer = platform::AudioMixer::make(std::make_unique<platform::NullSink>());
        view->setFrame({0, 0, 300, 96});
    }
    void answer(std::size_t index, std::optional<MarkdownRecordingEmbed> recording) {
        // Throws if the view has not made that many requests. The queue is settled afterwards so
        // that work posted by the answer is done before the test looks.
        asked.at(index).second(std::move(recording));
        testing::settleMainQueue(platform::MainQueue::shared());
    }
};

TEST(MarkdownEmbedRecordingCard, LayoutTitleAndDetailFollowTheRecordingAndPlayback) {
    RecordingCardRig card;
    // In a frame 300 wide the play button ends at 50 and the title starts at 60. The title ends at
    // 262, four points before the open button, and the waveform spans 300 - 2 × 12 = 276.
    EXPECT_EQ(card.view->recordingLayout(),
              (MarkdownEmbedBlockView::RecordingLayout{
                  {12, 12, 38, 38}, {60, 12, 202, 20}, {60, 33, 202, 16}, {266, 6, 28, 28}, {12, 60, 276, 24}}));
    MarkdownEmbedBlockView narrow("take.m4a", card.take, MarkdownEmbedKind::audio, [](auto&&, auto&&) {});
    // Too narrow, and below too low, gives an entirely empty layout instead of parts that overlap.
    narrow.setFrame({0, 0, 48, 96});
    EXPECT_EQ(narrow.recordingLayout(), MarkdownEmbedBlockView::RecordingLayout{});
    narrow.setFrame({0, 0, 300, 40});
    EXPECT_EQ(narrow.recordingLayout(), MarkdownEmbedBlockView::RecordingLayout{});

    // Until the describer answers, a general title stands in.
    EXPECT_EQ(card.view->recordingCardTitle(), "Recording");
    ASSERT_EQ(card.asked.size(), 1u);
    card.answer(0, MarkdownRecordingEmbed{"Standup", "Today", 125, {0.2f, 0.8f}, std::nullopt});
    EXPECT_EQ(card.view->recordingCardTitle(), "Standup");
    card.view->setRecordingTitle("Daily");
    EXPECT_EQ(card.view->recordingCardTitle(), "Daily") << "the alias wins";

    ASSERT_TRUE(
        testing::runMainQueueUntil(platform::MainQueue::shared(), [&] { return card.view->duration().has_value(); }));
    EXPECT_EQ(card.view->recordingDetailLine(), "Today \u00B7 2:05");
    MarkdownEmbedPlayback::shared().stopAll();
    card.view->togglePlayback();
    // Sets the elapsed time by hand, so the text does not depend on how fast playback really runs.
    card.view->tick(61.4);
    EXPECT_EQ(card.view->recordingDetailLine(), "Today \u00B7 1:01 / 2:05");
    card.view->togglePlayback();
    EXPECT_EQ(card.view->recordingDetailLine(), "Today \u00B7 1:01 / 2:05") << "once past half a second";

    // A press on the play button (grown by 8) toggles; the open button opens the recording.
    std::vector<fs::path> opened;
    card.view->onOpen = [&](const fs::path& file) { opened.push_back(file); };
    // The button's right edge is at 50, so 57 lies outside it but within the grown area, which
    // ends at 58.
    card.view->handlePress({12 + 38 + 7, 20});
    EXPECT_TRUE(card.view->isPlaying());
    card.view->handlePress({266 + 14, 6 + 14});
    EXPECT_EQ(opened, (std::vector<fs::path>{card.take}));
    MarkdownEmbedPlayback::shared().stopAll();
}

TEST(MarkdownEmbedRecordingCard, TheWaveformSeeksWithinTheLengthAndNothingWithoutOne) {
    RecordingCardRig card;
    // Without a known length a press starts scrubbing but seeks nothing.
    card.view->mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {100, 60 - 9}});
    EXPECT_TRUE(card.view->isScrubbing());
    EXPECT_EQ(card.view->player(), nullptr);
    card.view->mouseUp({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {100, 60}});

    ASSERT_TRUE(
        testing::runMainQueueUntil(platform::MainQueue::shared(), [&] { return card.view->duration().has_value(); }));
    card.view->mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {12, 72}});
    EXPECT_EQ(card.view->elapsed(), 0) << "the left edge";
    // Once a scrub has begun, the drag may leave the waveform: the height is ignored and the
    // position is held to the range from start to end.
    card.view->mouseDragged({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {1000, 0}});
    EXPECT_NEAR(card.view->elapsed(), *card.view->duration(), 1e-9) << "past the right edge: the end";
    EXPECT_NEAR(card.view->player()->currentTime(), *card.view->duration(), 0.05);
    EXPECT_FALSE(card.view->isPlaying()) << "seeking does not play";
    card.view->mouseUp({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {1000, 0}});
    // The button is up, so this drag must do nothing; if it still counted, the left edge would set
    // the time back to 0.
    card.view->mouseDragged({ui::MouseEvent::Type::dragged, ui::MouseEvent::Button::left, {12, 0}});
    EXPECT_NEAR(card.view->elapsed(), *card.view->duration(), 1e-9);
}

TEST(MarkdownEmbedRecordingCard, ALateAnswerForAnotherFileIsIgnored) {
    RecordingCardRig card;
    const fs::path other = card.folder / "other.m4a";
    fs::copy_file(card.take, other);
    // A new file brings a new request, while the first one is still open.
    card.view->update(other);
    ASSERT_EQ(card.asked.size(), 2u);
    EXPECT_EQ(card.asked[1].first, other);
    card.answer(0, MarkdownRecordingEmbed{"Old", "", 125, {}, std::nullopt});
    EXPECT_FALSE(card.view->recording());
    card.answer(1, MarkdownRecordingEmbed{"New", "", 125, {}, std::nullopt});
    ASSERT_TRUE(card.view->recording());
    EXPECT_EQ(card.view->recording()->fallbackTitle, "New");
}

TEST(MarkdownEmbedRecordingCard, ShortClocksAndResampledPeaks) {
    const std::pair<double, const char*> clocks[] = {{59.5, "1:00"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {0, "0:00"},
                                                     {-1, ""},       {NAN, ""},         {INFINITY, ""}};
    for (const auto& [seconds, text] : clocks) EXPECT_EQ(MarkdownEmbedMetrics::shortClock(seconds), text) << seconds;
    struct Case {
        std::vector<float> peaks;
        int count;
        std::vector<float> bars;
    };
    // A bar takes the largest peak in its share, so short loud moments survive: 0.1 and 0.9 give
    // 0.9. With three peaks for two bars the cut falls after the first, which leaves 0.1 alone and
    // the larger of 0.2 and 0.3. Too few peaks are repeated, and no peaks or no bars give an empty
    // list.
    const Case cases[] = {
        {{0.1f, 0.9f, 0.3f, 0.4f}, 2, {0.9f, 0.4f}}, {{0.5f}, 3, {0.5f, 0.5f, 0.5f}}, {{0.5f}, 0, {}}, {{}, 4, {}},
        {{0.1f, 0.2f, 0.3f}, 2, {0.1f, 0.3f}},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkdownEmbedMetrics::resample(c.peaks, c.count), c.bars) << c.count;
}

}  // namespace
}  // namespace tovu
