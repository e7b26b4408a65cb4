/*
 * Checks two things a recording display needs: peaks spread over a fixed number of bars, and
 * elapsed seconds written as a clock label.
 */
#include "TovuCore/Recording/RecordingClockFace.h"
#include "TovuCore/Recording/RecordingWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tovu {
namespace {

// The voice note's bars: one peak per captured buffer on a time line of the buffer count.
TEST(WaveformAccumulator, BufferPeaksBecomeSixtyBars) {
    struct Case {
        const char* name;
        int buffers;
    };
    for (const auto& c :
         {Case{"one buffer", 1}, Case{"30 buffers fill every second bar", 30}, Case{"120 buffers, two a bar", 120}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> raw;
        for (int i = 0; i < c.buffers; ++i) raw.push_back(0.01f * static_cast<float>(i % 7 + 1));
        // The time line is as long as the buffer count, so buffer i lands in bar i * 60 / count,
        // rounded down. Of 30 buffers, number 1 goes to bar 2 and bar 1 stays 0; of 120, numbers 2
        // and 3 share bar 1 and the larger one counts.
        WaveformAccumulator accumulator(static_cast<double>(raw.size()), 60);
        accumulator.accept(raw, 1, 0);
        const auto bars = accumulator.finish(0.005f).peaks;
        ASSERT_EQ(bars.size(), 60u);
        // Bars are relative to the loudest peak: with 30 buffers, 0.07 becomes 1 and 0.01 about
        // 0.14, while a single buffer of 0.01 becomes 1.
        const float loudest = *std::max_element(raw.begin(), raw.end());
        for (int bar = 0; bar < 60; ++bar) {
            float expected = 0;
            for (int i = 0; i < c.buffers; ++i)
                if (i * 60 / c.buffers == bar)
                    expected = std::max(expected, raw[static_cast<std::size_t>(i)] / loudest);
            EXPECT_FLOAT_EQ(bars[static_cast<std::size_t>(bar)], expected) << "bar " << bar;
        }
    }
}

TEST(RecordingClockFace, ElapsedTimeLabels) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut down, not rounded, so 59.9 is still 0:59. The hour part appears from 3600
    // on: 36061.5 is 10 h, 1 min and 1 s. Negative, NaN and infinite input all show 0:00.
    const Case cases[] = {
        {0, "0:00"},       {0.99, "0:00"},        {59.9, "0:59"}, {61, "1:01"},           {3599, "59:59"},
        {3600, "1:00:00"}, {36061.5, "10:01:01"}, {-4, "0:00"},   {std::nan(""), "0:00"}, {INFINITY, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(RecordingClockFace::string(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace tovu
