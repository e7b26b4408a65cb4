/*
 * Drives the waveform engine frame by frame with hand-made audio and invented display times, so
 * nothing waits on a real clock or screen. A test feeds constant-amplitude frames into a shared
 * feed, calls render with a time in seconds, then reads the engine's counters or the vertex data
 * of its last frame. A session has to be begun on the feed before audio goes in. The arithmetic
 * rests on 480 frames at 48 kHz being one 10 ms bucket and ten buckets being one bar of 0.1 s.
 * Render times matter only by their differences, while head times count seconds of audio in the
 * current session.
 */
#include "TovuCore/Waveform/WaveformFrameEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tovu {
namespace {

using platform::PcmBuffer;

// A feed with a hand-driven producer and an engine on a 400 × 26 pt view at scale 2.
struct Rig {
    // Declared before the engine, because members are initialised in declaration order and the
    // engine is built from this pointer.
    std::shared_ptr<WaveformAudioFeed> feed = std::make_shared<WaveformAudioFeed>(100, 8192);
    WaveformFrameEngine engine{feed};
    WaveformLayer layer;

    explicit Rig(WaveformStyle style = WaveformStyle::bars, double width = 400, double height = 26, int scale = 2) {
        WaveformFrameEngine::Inputs inputs;
        inputs.style = style;
        inputs.viewWidth = width;
        inputs.viewHeight = height;
        engine.setInputs(inputs);
        // The view is measured in points and the drawable in pixels: 400 × 26 at scale 2 gives 800
        // × 52.
        layer.setDrawableSize(static_cast<int>(width) * scale, static_cast<int>(height) * scale);
    }

    // `frames` frames at 48 kHz of a constant amplitude.
    void feedFrames(std::size_t frames, float amplitude) {
        // The buffer below only points at `samples` and `channels`, and both are gone once this
        // method returns.
        std::vector<float> samples(frames, amplitude);
        const float* channels[1] = {samples.data()};
        PcmBuffer buffer;
        buffer.frameLength = static_cast<std::uint32_t>(frames);
        buffer.channelCount = 1;
        buffer.sampleRate = 48000;
        buffer.floatChannelData = channels;
        feed->append(buffer);
    }

    void render(double now) { engine.render(now, layer, layer.nextDrawable()); }

    // Copies the last frame's vertex bytes out as bar samples, so it is meaningful only under the
    // bars style; `vertices()` is the counterpart for columns. Without a frame the result is
    // empty, which lets a test assert on the size first.
    std::vector<WaveformSample> samples() const {
        const auto& frame = engine.lastFrame();
        std::vector<WaveformSample> result(frame ? frame->instances : 0);
        if (frame) std::memcpy(result.data(), frame->vertices, result.size() * sizeof(WaveformSample));
        return result;
    }
    std::vector<WaveformColumnVertex> vertices() const {
        const auto& frame = engine.lastFrame();
        std::vector<WaveformColumnVertex> result(frame ? frame->instances : 0);
        if (frame) std::memcpy(result.data(), frame->vertices, result.size() * sizeof(WaveformColumnVertex));
        return result;
    }
};

TEST(WaveformFrameEngine, TenBucketsMakeABarAndTheEleventhClosesIt) {
    Rig rig;
    rig.feed->beginSession();
    std::vector<float> levels;
    for (int i = 0; i < 11; ++i) {
        // The loud bucket sits in the middle of the bar, so the peak check fails if a bar keeps
        // its first, last or mean level instead of its maximum.
        const float amplitude = i == 4 ? 0.8f : 0.05f;
        rig.feedFrames(480, amplitude);
        // For a constant signal the sum of squares is 480 · amplitude², so the expected level
        // comes from the same function the feed offers, without repeating its formula.
        levels.push_back(WaveformAudioFeed::level(480 * amplitude * amplitude, 480));
    }
    rig.render(1.0);
    ASSERT_EQ(rig.engine.bars().size(), 1u);
    EXPECT_DOUBLE_EQ(rig.engine.bars()[0].endTime, 0.1);
    EXPECT_FLOAT_EQ(rig.engine.bars()[0].peak, levels[4]);
    // Buckets 0 to 9 belong to bar 0, which ends at 0.1 s; bucket 10 opens bar 1 and is so far the
    // only one in it.
    EXPECT_EQ(rig.engine.currentBarIndex(), 1);
    EXPECT_FLOAT_EQ(rig.engine.currentBarPeak(), levels[10]);
    EXPECT_EQ(rig.engine.historyCount(), 11);
}

TEST(WaveformFrameEngine, PlaceholderDotsFillTheRowUntilTheFirstBar) {
    Rig rig;
    rig.feed->beginSession();
    rig.feedFrames(100, 0.5f);  // audio, but no finished bucket yet
    rig.render(1.0);
    const auto visible = 400 / WaveformFrameEngine::pointsPerSecond;
    auto samples = rig.samples();
    // One dot per 0.1 s slot from just left of the view to the head.
    const double head = 100.0 / 48000;
    const double left = head - visible;
    // With about 5.099 s in view and the head at 0.002 s, `left` is about -5.097. Then
    // floor(-51.97) + 1 gives slot -51, and `last` is 1, so 53 dots are expected.
    const long first = static_cast<long>(std::floor((left - 0.1) * 10)) + 1;
    const long last = static_cast<long>(std::ceil(head * 10));
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(last - first + 1));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_FLOAT_EQ(samples[i].level, WaveformFrameEngine::lowestLevel);
        // Sample times count from the left edge of the view, not from the start of the session;
        // slot -51 lands at about -0.003, just outside the view.
        EXPECT_NEAR(samples[i].time, (first + static_cast<long>(i)) * 0.1 - left, 1e-5);
    }

    // After 1.5 s of sound: dots only left of the first bar, then the bars, then the open one.
    for (int i = 0; i < 150; ++i) rig.feedFrames(480, 0.5f);
    rig.render(1.1);
    samples = rig.samples();
    const auto& bars = rig.engine.bars();
    // The 150 full buckets fill 15 bars, but a bar closes only when the next one receives a
    // bucket, so the fifteenth is still open. It is the `+ 1` in the size check below.
    ASSERT_EQ(bars.size(), 14u);
    std::size_t dots = 0;
    while (dots < samples.size() && samples[dots].level == WaveformFrameEngine::lowestLevel) ++dots;
    ASSERT_EQ(samples.size(), dots + bars.size() + 1);
    const float firstBarTime = samples[dots].time;
    // Slots are 0.1 s apart, so a margin of half a slot proves that no dot shares a slot with the
    // first bar.
    for (std::size_t i = 0; i < dots; ++i) EXPECT_LT(samples[i].time, firstBarTime - 0.05f);
    for (std::size_t i = dots; i < samples.size(); ++i) EXPECT_GT(samples[i].level, 0.5f);
}

TEST(WaveformFrameEngine, TheNewestBarSitsAtTheRightEdgeWhenTheHeadReachesItsEnd) {
    Rig rig;
    rig.feed->beginSession();
    for (int i = 0; i < 100; ++i) rig.feedFrames(480, 0.3f);  // exactly 1 s
    rig.render(5.0);
    ASSERT_DOUBLE_EQ(rig.engine.headTime(), 1.0);
    const auto& frame = *rig.engine.lastFrame();
    // The uniform holds the head measured from the left edge, that is the width of the view in
    // seconds; the engine's own `headTime()` is 1.0 at this moment.
    EXPECT_NEAR(frame.uniforms.headTime, 400 / (706.0 / 9.0), 1e-5);  // about 5.1 s in view
    EXPECT_FLOAT_EQ(frame.uniforms.pointsPerSecond, 78.444443f);
    EXPECT_FLOAT_EQ(frame.uniforms.fadeWidth, 48.0f);
    EXPECT_FLOAT_EQ(frame.uniforms.barWidth, 3.5f);
    EXPECT_FLOAT_EQ(frame.uniforms.edgePad, 1.5f);
    const auto samples = rig.samples();
    ASSERT_FALSE(samples.empty());
    // Repeats the mapping from time to x: a sample as old as the head lies at the full view width.
    // The last sample is the still open tenth bar, placed by its end at 1.0 s.
    const float x =
        frame.uniforms.viewSize[0] - (frame.uniforms.headTime - samples.back().time) * frame.uniforms.pointsPerSecond;
    EXPECT_NEAR(x, 400.0f, 1e-3);
}

TEST(WaveformFrameEngine, ANewerGenerationStartsAnEmptyRowAtTime0) {
    Rig rig;
    rig.feed->beginSession();
    for (int i = 0; i < 300; ++i) rig.feedFrames(480, 0.5f);
    rig.render(1.0);
    EXPECT_FALSE(rig.engine.bars().empty());
    rig.feed->beginSession();
    // Fewer than 480 frames, so the new session has a head time but no finished bucket: history 0
    // and bar index -1.
    rig.feedFrames(100, 0.5f);
    rig.render(1.01);
    EXPECT_EQ(rig.engine.activeGeneration(), 2u);
    EXPECT_TRUE(rig.engine.bars().empty());
    EXPECT_EQ(rig.engine.historyCount(), 0);
    EXPECT_EQ(rig.engine.currentBarIndex(), -1);
    // Only 10 ms of display time passed, yet the head goes back from 3 s to the new session's
    // audio time.
    EXPECT_NEAR(rig.engine.headTime(), 100.0 / 48000, 1e-9);
}

TEST(WaveformFrameEngine, TheClockChasesAudioTime) {
    struct Case {
        const char* name;
        std::size_t aheadFrames;  // audio delivered after the first frame
        double nextFrame;         // seconds after the first frame
        double head;              // expected head time after the second frame
        int resyncs;
    };
    // Each case starts with the head at 1.0 s. 28800 frames are 0.6 s and make the head jump,
    // 14400 are 0.3 s and only speed it up, so the limit for a jump lies between the two. In the
    // late frame the 0.25 s step is first cut to 0.1 s and then sped up by 5%, giving 1.105.
    const Case cases[] = {
        {"0.6 s ahead jumps", 28800, 0.01, 1.6, 1},
        {"0.3 s ahead leans 5% fast", 14400, 0.01, 1.0 + 0.01 * 1.05, 0},
        {"10 ms ahead leans 3% fast", 480, 0.01, 1.0 + 0.01 * 1.03, 0},
        {"a late frame steps at most 0.1 s", 9600, 0.25, 1.0 + 0.1 * 1.05, 0},
        {"no new audio: display pace", 0, 0.02, 1.02, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.feed->beginSession();
        rig.feedFrames(48000, 0.2f);
        // The first frame takes the audio time as it is and does not count as a resync; otherwise
        // the cases expecting 0 would fail.
        rig.render(10.0);
        ASSERT_DOUBLE_EQ(rig.engine.headTime(), 1.0);
        if (c.aheadFrames) rig.feedFrames(c.aheadFrames, 0.2f);
        rig.render(10.0 + c.nextFrame);
        EXPECT_NEAR(rig.engine.headTime(), c.head, 1e-9);
        EXPECT_EQ(rig.engine.pacingResyncs(), c.resyncs);
    }
}

TEST(WaveformFrameEngine, InactiveFreezesTheRowAndResumeRestartsAtTheAudioTime) {
    Rig rig;
    rig.feed->beginSession();
    rig.feedFrames(48000, 0.2f);
    rig.render(1.0);
    // A copy, so changing a field has no effect on the engine until `setInputs` is called again.
    auto inputs = rig.engine.inputs();
    inputs.isActive = false;
    rig.engine.setInputs(inputs);
    rig.feedFrames(4800, 0.2f);
    rig.render(1.05);
    EXPECT_DOUBLE_EQ(rig.engine.headTime(), 1.0);

    for (int i = 0; i < 100; ++i) rig.feedFrames(480, 0.9f);  // arrives while inactive
    inputs.isActive = true;
    rig.engine.setInputs(inputs);
    const auto barsBefore = rig.engine.bars().size();
    rig.engine.resume();
    rig.render(1.1);
    // The sum of all audio fed: 1 s, then 0.1 s and 1 s while inactive. The head skips there at
    // once instead of catching up.
    EXPECT_NEAR(rig.engine.headTime(), 2.1, 1e-9);
    EXPECT_EQ(rig.engine.bars().size(), barsBefore);  // the loud second never reached the row
    EXPECT_LT(rig.engine.currentBarPeak(), 0.9f);
}

TEST(WaveformFrameEngine, FramesThatCannotDrawTakeNoSlot) {
    {
        SCOPED_TRACE("a drawable of width 0");
        Rig rig;
        // Set after the constructor, so the view still has its size and only the drawable is
        // empty.
        rig.layer.setDrawableSize(0, 52);
        rig.feed->beginSession();
        rig.feedFrames(4800, 0.5f);
        rig.render(1.0);
        EXPECT_FALSE(rig.engine.lastFrame());
        EXPECT_EQ(rig.engine.freeFrameSlots(), 3);
        EXPECT_EQ(rig.engine.historyCount(), 0);  // nothing was drained either
    }
    {
        SCOPED_TRACE("a view of no size");
        Rig rig(WaveformStyle::bars, 0, 26);
        // A view of width 0 gave the layer a drawable of width 0 as well; a real size here makes
        // the view the only reason not to draw.
        rig.layer.setDrawableSize(10, 10);
        rig.render(1.0);
        EXPECT_FALSE(rig.engine.lastFrame());
        EXPECT_EQ(rig.engine.freeFrameSlots(), 3);
        EXPECT_NE(rig.layer.nextDrawable(), nullptr);  // the drawable went back
    }
    {
        SCOPED_TRACE("no free drawable");
        Rig rig;
        rig.engine.render(1.0, rig.layer, nullptr);
        EXPECT_FALSE(rig.engine.lastFrame());
    }
}

TEST(WaveformFrameEngine, FramesReplacedBeforeAPaintAreDroppedAndGiveTheirSlotBack) {
    Rig rig;
    rig.feed->beginSession();
    rig.feedFrames(4800, 0.5f);
    for (int i = 0; i < 5; ++i) {
        // Called before each render, so that the statistics window opens at 1.0 and all five
        // frames fall inside it.
        rig.engine.recordPacing(1.0 + i / 60.0, 1.0 / 60);
        rig.render(1.0 + i / 60.0);
    }
    EXPECT_EQ(rig.engine.freeFrameSlots(), 2);  // one frame waits to be painted
    // Taking the newest frame stands for the paint: it counts as shown and frees its slot, the
    // last of the three.
    ASSERT_NE(rig.layer.takeNewest(), nullptr);
    EXPECT_EQ(rig.engine.freeFrameSlots(), 3);
    // 2.5 s after the window opened, which is past its two seconds, so this call closes it and
    // writes the line checked below.
    rig.engine.recordPacing(3.5, 1.0 / 60);
    EXPECT_NE(rig.engine.lastPacingLine().find("1 shown, 4 dropped by the compositor, 400x26 pt"), std::string::npos)
        << rig.engine.lastPacingLine();
}

TEST(WaveformFrameEngine, PacingStatisticsResetEveryTwoSecondsAndPrintOnlyWhenAskedFor) {
    Rig rig;
    ::testing::internal::CaptureStdout();
    double target = 1.0;
    rig.engine.recordPacing(target, 1.0 / 60);
    for (int i = 0; i < 200; ++i) {
        // The long frame comes about 0.83 s in, inside the first window. The whole run lasts about
        // 3.4 s, too short for a second window to close and replace the line.
        target += i == 50 ? 0.05 : 1.0 / 60;  // one long frame
        rig.engine.recordPacing(target, 1.0 / 60);
    }
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.empty());  // TOVU_WAVEFORM_PACING is not "1" under the tests
    const auto& line = rig.engine.lastPacingLine();
    EXPECT_EQ(line.rfind("waveform pacing: ", 0), 0u) << line;
    EXPECT_NE(line.find("1 long frames, worst 50.00ms"), std::string::npos) << line;
    EXPECT_LT(rig.engine.pacingFrames(), 200);  // counting began again with the new window
}

TEST(WaveformFrameEngine, ColumnsSampleTheHistoryAtEachPixelColumn) {
    {
        SCOPED_TRACE("one pixel column sits at x 0 and samples the head");
        Rig rig(WaveformStyle::columns, 1, 26, 1);
        rig.feed->beginSession();
        for (int i = 0; i < 50; ++i) rig.feedFrames(480, 0.3f);
        rig.render(1.0);
        const auto vertices = rig.vertices();
        // Each pixel column has two vertices, the even index at -level and the odd one at +level.
        ASSERT_EQ(vertices.size(), 2u);
        EXPECT_FLOAT_EQ(vertices[0].position[0], 0.0f);
        const float level = WaveformAudioFeed::level(480 * 0.09f, 480);
        EXPECT_FLOAT_EQ(vertices[1].position[1], level);
        EXPECT_FLOAT_EQ(vertices[0].position[1], -level);
    }
    {
        SCOPED_TRACE("before the recording and in gaps the floor; fade over 12% of the columns");
        Rig rig(WaveformStyle::columns, 400, 26, 2);
        rig.feed->beginSession();
        for (int i = 0; i < 100; ++i) rig.feedFrames(480, 0.5f);
        rig.render(1.0);
        const auto vertices = rig.vertices();
        ASSERT_EQ(vertices.size(), 1600u);
        EXPECT_FLOAT_EQ(vertices[0].position[0], -1.0f);
        // Index 1598 is the lower vertex of column 799, the last one; 800 columns spread over clip
        // space from -1 to 1 inclusive.
        EXPECT_FLOAT_EQ(vertices[1598].position[0], 1.0f);
        EXPECT_FLOAT_EQ(vertices[1].position[1], WaveformFrameEngine::lowestLevel);  // time before 0
        EXPECT_GT(vertices[1599].position[1], 0.5f);
        EXPECT_FLOAT_EQ(vertices[0].fade, 0.0f);
        // 12% of 800 columns is 96, so column 48 is halfway through the fade and column 96 is the
        // first at full strength.
        EXPECT_FLOAT_EQ(vertices[2 * 48].fade, 0.5f);
        EXPECT_FLOAT_EQ(vertices[2 * 96].fade, 1.0f);
    }
}

}  // namespace
}  // namespace tovu
