/*
 * Drives WaveformAudioFeed with made-up float audio and checks the buckets it closes, their levels
 * and its snapshot of the bucket still open. Frames owns the samples and lends them out as
 * PcmBuffer views, append reduces them to buckets in a ring, and drain empties that ring as the
 * consumer would. Apart from one bad construction, each feed here makes 100 buckets a second,
 * which is 480 frames at 48 kHz, and the expected times and counts follow from that. The last test
 * needs ffmpeg and python3.
 */
#include "TovuCore/Waveform/WaveformAudioFeed.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using platform::PcmBuffer;
using platform::SampleFormat;

// Interleaved float frames as an input delivers them.
struct Frames {
    std::vector<float> samples;
    std::uint32_t channels = 1;
    double rate = 48000;
    // A member, not a local, because PcmBuffer stores only the address of this array and reads it
    // after buffer() has returned.
    std::vector<const float*> pointers;

    // Returns a view, not a copy: the Frames must stay alive and its samples unchanged while the
    // buffer is in use. Each channel points at its own first sample and steps by the channel
    // count. For stereo from frame 10, channel 1 starts at sample 21.
    PcmBuffer buffer(std::size_t first = 0, std::size_t count = SIZE_MAX) {
        const std::size_t total = samples.size() / channels;
        // Shortens the request to what is left, so the default means "all the rest". `first` must
        // not exceed the total, or the unsigned subtraction wraps around.
        count = std::min(count, total - first);
        pointers.clear();
        for (std::uint32_t c = 0; c < channels; ++c) pointers.push_back(samples.data() + first * channels + c);
        PcmBuffer result;
        result.frameLength = static_cast<std::uint32_t>(count);
        result.channelCount = channels;
        result.sampleRate = rate;
        result.stride = channels;
        result.floatChannelData = pointers.data();
        return result;
    }
};

Frames constant(std::size_t frames, float value, std::uint32_t channels = 1, double rate = 48000) {
    Frames result;
    result.samples.assign(frames * channels, value);
    result.channels = channels;
    result.rate = rate;
    return result;
}

// Reading consumes: a second call returns only buckets closed since the first.
std::vector<WaveformAudioFeed::Bucket> drain(WaveformAudioFeed& feed) {
    std::vector<WaveformAudioFeed::Bucket> buckets;
    feed.drainBuckets([&](const WaveformAudioFeed::Bucket& bucket) { buckets.push_back(bucket); });
    return buckets;
}

TEST(WaveformAudioFeed, FirstBufferClosesBucketsAtAbsoluteBoundariesAndPublishesTheRest) {
    WaveformAudioFeed feed(100, 8192);
    feed.beginSession();
    // 1,024 frames are two buckets of 480 with 64 left over. The clock covers all of them, 1,024 /
    // 48,000 s = 21.33 ms, while the open bucket stands at 64/480 of its length.
    auto frames = constant(1024, 0.5f);
    feed.append(frames.buffer());
    const auto buckets = drain(feed);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].endTimeNanoseconds, 10'000'000u);
    EXPECT_EQ(buckets[1].endTimeNanoseconds, 20'000'000u);
    EXPECT_EQ(buckets[0].generation, 1u);
    const auto snapshot = feed.snapshot();
    EXPECT_EQ(snapshot.generation, 1u);
    EXPECT_EQ(snapshot.audioTimeNanoseconds, 21'333'333u);
    EXPECT_NEAR(snapshot.partialBucketPhase, 64.0 / 480.0, 1e-6);
    // The signal is constant, so the unfinished bucket has the same level as a full one.
    EXPECT_FLOAT_EQ(snapshot.partialPeak, buckets[0].peak);
}

TEST(WaveformAudioFeed, BucketsOf44100HzKeepTheirRoundingFromTheGenerationStart) {
    // 441 frames a bucket; 1,000 buffers of 1,024 frames end exactly on the 2,321st boundary + 7.
    WaveformAudioFeed feed(100, 8192);
    auto frames = constant(1024, 0.25f, 1, 44100);
    std::uint64_t last = 0;
    std::size_t count = 0;
    for (int i = 0; i < 1000; ++i) {
        feed.append(frames.buffer());
        feed.drainBuckets([&](const WaveformAudioFeed::Bucket& bucket) {
            ++count;
            // Worked out from the total frame count and cut to whole nanoseconds once. Adding up
            // rounded bucket lengths would let the error grow over the 1,000 buffers.
            const auto expected = static_cast<std::uint64_t>(static_cast<double>(count * 441) / 44100 * 1e9);
            EXPECT_EQ(bucket.endTimeNanoseconds, expected);
            last = bucket.endTimeNanoseconds;
        });
    }
    // The integer division gives 2,321, so the unfinished bucket at the end is not counted.
    EXPECT_EQ(count, 1'024'000u / 441u);
    EXPECT_GT(last, 0u);
}

TEST(WaveformAudioFeed, LevelsOfKnownSignals) {
    struct Case {
        const char* name;
        std::vector<float> left;
        std::vector<float> right;  // empty: mono
        float level;
    };
    std::vector<float> square(480), loudRight(480, 0.0f), quiet(480, 0.0f), poisoned(480, 0.0f);
    // Alternating between -1 and 1 gives an RMS of exactly 1, which is 0 dB and the top of the
    // scale.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
    std::vector<float> half(480, 0.1f);
    // The scale runs from -55 dB at 0 to 0 dB at 1 and is then bent by the power 0.7. An amplitude
    // of 0.1 is -20 dB, so 35/55 = 0.636, which becomes about 0.729.
    const float tenthLevel = std::pow((20 * std::log10(0.1f) + 55) / 55, 0.7f);
    // One sample in three is usable. The expected RMS of 0.1/√3 means the other two add no energy
    // but still count as frames in the average.
    for (std::size_t i = 0; i < poisoned.size(); ++i)
        poisoned[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : 0.1f);
    const Case cases[] = {
        {"silence rises to -120 dB and maps to 0", std::vector<float>(480, 0.0f), {}, 0.0f},
        {"full-scale square wave is 1", square, {}, 1.0f},
        {"a tenth of full scale", half, {}, tenthLevel},
        {"the louder of two channels counts", quiet, half, tenthLevel},
        {"NaN and infinite samples never raise the level",
         poisoned,
         {},
         std::pow((20 * std::log10(0.1f / std::sqrt(3.0f)) + 55) / 55, 0.7f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveformAudioFeed feed(100, 16);
        Frames frames;
        frames.channels = c.right.empty() ? 1 : 2;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            frames.samples.push_back(c.left[i]);
            if (!c.right.empty()) frames.samples.push_back(c.right[i]);
        }
        // 480 frames close exactly one bucket, in stereo too, because the length counts frames and
        // not single samples.
        feed.append(frames.buffer());
        const auto buckets = drain(feed);
        ASSERT_EQ(buckets.size(), 1u);
        EXPECT_NEAR(buckets[0].peak, c.level, 1e-5);
    }
}

TEST(WaveformAudioFeed, GenerationSwitchesHappenEvenForIgnoredBuffers) {
    WaveformAudioFeed feed(100, 64);
    auto frames = constant(960, 0.5f);
    feed.append(frames.buffer());
    EXPECT_EQ(feed.snapshot().audioTimeNanoseconds, 20'000'000u);

    // Two requests before a buffer: the producer jumps straight to the latest.
    feed.beginSession();
    // The first request would have been generation 1. No buffer arrives between the two calls, so
    // no bucket ever carries that number.
    EXPECT_EQ(feed.beginSession(), 2u);
    auto wrongFormat = frames.buffer();
    wrongFormat.format = SampleFormat::int16;
    // A buffer in the wrong format is not measured, yet appending it still carries out the switch
    // and sets the clock back to 0.
    feed.append(wrongFormat);
    auto snapshot = feed.snapshot();
    EXPECT_EQ(snapshot.generation, 2u);
    EXPECT_EQ(snapshot.audioTimeNanoseconds, 0u);

    // Buffers that carry nothing usable are skipped without touching the clock.
    auto empty = frames.buffer();
    empty.frameLength = 0;
    auto noRate = frames.buffer();
    noRate.sampleRate = 0;
    auto noData = frames.buffer();
    noData.floatChannelData = nullptr;
    auto noChannels = frames.buffer();
    noChannels.channelCount = 0;
    for (const auto& buffer : {empty, noRate, noData, noChannels}) feed.append(buffer);
    EXPECT_EQ(feed.snapshot().audioTimeNanoseconds, 0u);

    feed.append(frames.buffer());
    const auto buckets = drain(feed);
    // Each usable buffer of 960 frames closes two buckets. A new session does not empty the ring,
    // so a consumer has to tell old buckets from new ones by their generation.
    ASSERT_EQ(buckets.size(), 4u);  // two of generation 0 still wait in the ring
    EXPECT_EQ(buckets[0].generation, 0u);
    EXPECT_EQ(buckets[2].generation, 2u);
    // Times restart with each generation, so end times can be compared only within one.
    EXPECT_EQ(buckets[2].endTimeNanoseconds, 10'000'000u);
}

TEST(WaveformAudioFeed, AFullRingDropsTheNewestAndCountsThem) {
    // Room for two buckets, while each append below closes three: the first two are kept and the
    // third is dropped and counted.
    WaveformAudioFeed feed(100, 2);
    auto frames = constant(480 * 3, 0.5f);
    feed.append(frames.buffer());
    EXPECT_EQ(feed.droppedBucketCount(), 1u);
    auto buckets = drain(feed);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[1].endTimeNanoseconds, 20'000'000u);
    // Room again after the consumer read; discarding marks everything read.
    feed.append(frames.buffer());
    feed.discardPendingBuckets();
    EXPECT_TRUE(drain(feed).empty());
    // The second append dropped one more. The two buckets that were discarded unread do not count
    // as dropped.
    EXPECT_EQ(feed.droppedBucketCount(), 2u);
}

TEST(WaveformAudioFeed, ConstructionWithBadArgumentsStops) {
    // EXPECT_DEATH runs the constructor in a child process and matches what it prints to stderr. A
    // bad rate and a bad capacity are expected to share one message.
    EXPECT_DEATH(WaveformAudioFeed(0, 8), "bucket rate");
    EXPECT_DEATH(WaveformAudioFeed(100, 1), "bucket rate");
}

// Both sides at full speed: every bucket arrives once, in order, never torn, whatever the timing.
TEST(WaveformAudioFeed, OneProducerAndOneConsumerOnTwoThreads) {
    // The ring is far smaller than the 4,000 buckets produced, so the consumer may fall behind.
    // Drops are therefore allowed, as long as they are counted.
    WaveformAudioFeed feed(100, 64);
    constexpr int buffers = 4000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        auto frames = constant(480, 0.5f);
        for (int i = 0; i < buffers; ++i) feed.append(frames.buffer());
        done = true;
    });
    std::uint64_t seen = 0, previous = 0, lastClock = 0;
    bool ordered = true;
    auto take = [&](const WaveformAudioFeed::Bucket& bucket) {
        // Strictly rising times rule out repeats and swaps, while gaps left by dropped buckets
        // still pass.
        ordered = ordered && bucket.endTimeNanoseconds > previous;
        previous = bucket.endTimeNanoseconds;
        ++seen;
    };
    while (!done) {
        feed.drainBuckets(take);
        // Every buffer closes exactly one bucket, so a whole snapshot has no open bucket.
        const auto snapshot = feed.snapshot();
        ordered = ordered && snapshot.partialPeak == 0 && snapshot.partialBucketPhase == 0 &&
                  snapshot.audioTimeNanoseconds >= lastClock;
        lastClock = snapshot.audioTimeNanoseconds;
    }
    producer.join();
    // Buckets closed after the loop's last pass are still waiting. Without this drain, seen and
    // dropped together could fall short of 4,000.
    feed.drainBuckets(take);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen + feed.droppedBucketCount(), static_cast<std::uint64_t>(buffers));
}

// The levels of a sweep made by ffmpeg, against the same reduction written in Python's standard
// library with 32-bit float rounding at each step.
TEST(WaveformAudioFeed, LevelsOfAnFfmpegSweepMatchAnOutsideComputation) {
    testing::TemporaryDirectory folder;
    const auto raw = folder / "sweep.f32";
    // Two seconds at 48 kHz make 96,000 mono samples. The factor min(1,t/1.5) fades the sweep in,
    // which is why the first bucket must end up quieter than the last.
    const auto made = testing::runCommand(
        "ffmpeg -v error -y -f lavfi -i \"aevalsrc='0.9*sin(2*PI*(100*t+400*t*t))*min(1,t/1.5)':s=48000:d=2\" -f f32le "
        "-ac 1 '" +
        raw.string() + "'");
    ASSERT_TRUE(made.succeeded);
    const auto script = folder / "levels.py";
    // Packing a number as 'f' and unpacking it rounds Python's double to 32 bits, so `f` imitates
    // float arithmetic after each operation. `boundary` counts from the start of the audio, giving
    // 480, 960 and so on.
    testing::writeFile(script, R"(import array, math, struct, sys
def f(x): return struct.unpack('f', struct.pack('f', x))[0]
samples = array.array('f'); samples.frombytes(open(sys.argv[1], 'rb').read())
energy = f(0.0); frames = 0; produced = 0; bucket = 0
def boundary(k): return max(int(math.floor(48000 * (k + 1) / 100 + 0.5)), 1)
nxt = boundary(0)
for s in samples:
    p = f(abs(s)); energy = f(energy + f(p * p)); frames += 1; produced += 1
    if produced >= nxt:
        rms = f(math.sqrt(f(energy / frames)))
        x = f(f(f(20 * f(math.log10(max(rms, f(0.000001))))) + 55) / 55)
        x = 0.0 if not x > 0 else min(x, 1.0)
        print(repr(f(x ** f(0.7))))
        energy = f(0.0); frames = 0; bucket += 1; nxt = boundary(bucket)
)");
    const auto expected = testing::runCommand("python3 '" + script.string() + "' '" + raw.string() + "'");
    ASSERT_TRUE(expected.succeeded);
    std::vector<double> levels;
    std::istringstream lines(expected.output);
    for (double value; lines >> value;) levels.push_back(value);
    // 96,000 samples at 480 a bucket.
    ASSERT_EQ(levels.size(), 200u);

    std::ifstream in(raw, std::ios::binary);
    Frames frames;
    frames.samples.resize(96000);
    in.read(reinterpret_cast<char*>(frames.samples.data()), 96000 * 4);
    WaveformAudioFeed feed(100, 8192);
    // Chunks of 1,024 do not line up with buckets of 480, so many buckets gather their energy
    // across two appends. The last chunk is cut to the remaining 768 frames.
    for (std::size_t first = 0; first < 96000; first += 1024) feed.append(frames.buffer(first, 1024));
    const auto buckets = drain(feed);
    ASSERT_EQ(buckets.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(buckets[i].peak, levels[i], 1e-5) << "bucket " << i;
    EXPECT_LT(buckets[0].peak, buckets[199].peak);
}

}  // namespace
}  // namespace tovu
