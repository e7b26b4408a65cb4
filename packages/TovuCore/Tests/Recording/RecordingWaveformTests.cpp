/*
 * Checks how audio samples become a small row of peaks and how that row is cached on disk. An
 * accumulator is created for a duration and a bucket count, takes runs of samples with their rate
 * and start time, and `finish` scales the peaks into a waveform. The waveform is then written to a
 * JSON file in the recording's folder, and reading it back gives nothing unless the contents pass
 * strict checks.
 */
#include "TovuCore/Recording/RecordingWaveform.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovu {
namespace {

using testing::TemporaryDirectory;

TEST(WaveformAccumulator, PlacesSamplesOnTheTimeLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A sample's time is start + index / rate, and its bucket follows from that time's share of
    // the duration. With 4 seconds, 4 buckets, rate 1 and start 2, the two samples fall at 2 and 3
    // seconds and fill the last two buckets. Bucket counts below one become one, and unusable
    // durations, rates or starts leave the peaks at zero.
    const struct {
        const char* label;
        double duration;
        int buckets;
        std::vector<float> samples;
        double rate;
        double start;
        std::vector<float> peaks;
    } cases[] = {
        {"one per bucket", 4, 4, {0.1f, -0.4f, 0.2f, 0.3f}, 1, 0, {0.1f, 0.4f, 0.2f, 0.3f}},
        {"a sample at the duration is dropped", 2, 2, {0.1f, 0.2f, 0.9f}, 1, 0, {0.1f, 0.2f}},
        {"samples before 0 are dropped", 2, 2, {0.9f, 0.2f, 0.3f}, 1, -1, {0.2f, 0.3f}},
        {"the loudest absolute value wins", 1, 1, {0.1f, -0.7f, 0.5f}, 10, 0, {0.7f}},
        {"NaN never replaces", 1, 1, {0.2f, nan}, 10, 0, {0.2f}},
        {"no buckets means one", 1, 0, {0.3f}, 10, 0, {0.3f}},
        {"negative buckets mean one", 1, -5, {0.3f}, 10, 0, {0.3f}},
        {"zero duration takes nothing", 0, 3, {0.3f}, 10, 0, {0, 0, 0}},
        {"negative duration takes nothing", -1, 2, {0.3f}, 10, 0, {0, 0}},
        {"NaN duration takes nothing", std::nan(""), 2, {0.3f}, 10, 0, {0, 0}},
        {"zero rate takes nothing", 1, 2, {0.3f}, 0, 0, {0, 0}},
        {"NaN start takes nothing", 1, 2, {0.3f}, 1, std::nan(""), {0, 0}},
        {"a late run fills the later buckets", 4, 4, {0.5f, 0.6f}, 1, 2, {0, 0, 0.5f, 0.6f}},
    };
    for (const auto& c : cases) {
        WaveformAccumulator accumulator(c.duration, c.buckets);
        accumulator.accept(c.samples, c.rate, c.start);
        // Peaks are still raw absolute values here; scaling happens in `finish`.
        EXPECT_EQ(accumulator.peaks(), c.peaks) << c.label;
    }
}

TEST(WaveformAccumulator, FinishingNormalisesAboveTheSilenceFloor) {
    WaveformAccumulator quiet(3, 3);
    quiet.accept({0.005f, 0.001f, 0.004f}, 1, 0);
    // The loudest peak equals the floor exactly, and that still counts as silence.
    EXPECT_EQ(quiet.finish(0.005f).peaks, (std::vector<float>{0, 0, 0}));

    WaveformAccumulator justAbove(3, 3);
    justAbove.accept({0.0050001f, 0.001f, 0.0025f}, 1, 0);
    const auto above = justAbove.finish(0.005f);
    // Just over the floor, the peaks are divided by the loudest one, which therefore becomes 1.
    EXPECT_EQ(above.peaks[0], 1.0f);
    EXPECT_EQ(above.version, 1);
    EXPECT_EQ(above.duration, 3);

    WaveformAccumulator equal(2, 4);
    // At rate 2 the samples fall at 0, 0.5, 1 and 1.5 seconds, one for each half-second bucket.
    equal.accept({0.3f, 0.3f, 0.3f, 0.3f}, 2, 0);
    EXPECT_EQ(equal.finish(0.005f).peaks, (std::vector<float>{1, 1, 1, 1}));

    WaveformAccumulator none(0, 220);
    const auto empty = none.finish(0.005f);
    EXPECT_EQ(empty.peaks.size(), 220u);
    // The 220 peaks are present yet the waveform is empty, so `isEmpty` is not about the size of
    // the list.
    EXPECT_TRUE(empty.isEmpty());
}

TEST(RecordingWaveform, OnlySoundVersionOneFilesAreRead) {
    TemporaryDirectory folder;
    // The last peak shows that floats are written with the digits a float needs, not widened to a
    // double's longer form, and the comparison after reading is exact.
    const RecordingWaveform waveform{{0.0f, 0.1f, 1.0f, 0.33333334f}, 12.5, 1};
    waveform.cache(folder.path());
    EXPECT_EQ(testing::readFile(folder / "waveform.json"),
              R"({"duration":12.5,"peaks":[0.0,0.1,1.0,0.33333334],"version":1})");
    EXPECT_EQ(RecordingWaveform::cached(folder.path()), waveform);

    // The refused JSON objects have one fault each, so a failure points to the check that was
    // lost. In the last case the padding is legal whitespace, which leaves the size as the reason
    // for refusal.
    const struct {
        const char* label;
        std::string contents;
        bool valid;
    } cases[] = {
        {"keys in any order, unknown keys", R"({"version":1,"extra":[1],"peaks":[0.5],"duration":2})", true},
        {"version 2", R"({"version":2,"peaks":[0.5],"duration":2})", false},
        {"no duration", R"({"version":1,"peaks":[0.5]})", false},
        {"no peaks", R"({"version":1,"duration":2})", false},
        {"version as text", R"({"version":"1","peaks":[0.5],"duration":2})", false},
        {"not JSON", "waveform", false},
        {"negative duration", R"({"version":1,"peaks":[0.5],"duration":-2})", false},
        {"peak above 1", R"({"version":1,"peaks":[1.5],"duration":2})", false},
        {"negative peak", R"({"version":1,"peaks":[-0.1],"duration":2})", false},
        {"huge number", R"({"version":1,"peaks":[0.5],"duration":1e999})", false},
        {"over a mebibyte", R"({"version":1,"duration":2,"peaks":[)" + std::string(1024 * 1024, ' ') + "0.5]}", false},
    };
    for (const auto& c : cases) {
        testing::writeFile(folder / "waveform.json", c.contents);
        EXPECT_EQ(RecordingWaveform::cached(folder.path()).has_value(), c.valid) << c.label;
    }
    // A folder that is gone: nothing is written and nothing is thrown.
    waveform.cache(folder / "missing");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace tovu
