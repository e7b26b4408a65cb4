#include "TovuPlatform/audio/AudioFile.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::ffmpeg;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

void putLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit PCM WAV file with exactly these interleaved samples.
std::string wavBytes(const std::vector<std::int16_t>& samples, int channels, int rate) {
    std::string bytes = "RIFF";
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    putLittleEndian(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    putLittleEndian(bytes, 16, 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, static_cast<std::uint32_t>(channels), 2);
    putLittleEndian(bytes, static_cast<std::uint32_t>(rate), 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(rate * channels * 2), 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(channels * 2), 2);
    putLittleEndian(bytes, 16, 2);
    bytes += "data";
    putLittleEndian(bytes, dataSize, 4);
    for (const std::int16_t sample : samples) putLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

AudioFileErrorCode errorOpening(const fs::path& path, std::optional<AudioFormat> output = std::nullopt) {
    try {
        AudioFileReader reader(path, output);
        AudioChunk chunk;
        while (reader.read(chunk, 4096)) {
        }
    } catch (const AudioFileError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
        return error.code();
    }
    ADD_FAILURE() << path << " was read";
    return AudioFileErrorCode::invalidFormat;
}

TEST(AudioFileReader, ReadsEachAcceptedContainerWithItsFormatAndLength) {
    TemporaryDirectory folder;
    struct Case {
        const char* name;
        const char* encoding;
        const char* container;
        AudioFormat format;
    };
    const Case cases[] = {
        {"tone.wav", "-ar 44100 -ac 2 -c:a pcm_s16le", "wav", {44100, 2}},
        {"mic.aac", "-ar 48000 -ac 1 -c:a aac -f adts", "aac", {48000, 1}},
        {"voice.m4a", "-ar 44100 -ac 1 -c:a aac", "mov,mp4,m4a,3gp,3g2,mj2", {44100, 1}},
        {"voice.caf", "-ar 22050 -ac 2 -c:a pcm_s16le", "caf", {22050, 2}},
        {"voice.mov", "-ar 32000 -ac 1 -c:a aac", "mov,mp4,m4a,3gp,3g2,mj2", {32000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=1 ") + c.encoding, file);
        AudioFileReader reader(file);
        EXPECT_EQ(reader.containerName(), c.container);
        EXPECT_EQ(reader.fileFormat(), c.format);
        EXPECT_EQ(reader.processingFormat(), c.format);
        ASSERT_TRUE(reader.announcedDuration().has_value());
        EXPECT_NEAR(*reader.announcedDuration(), 1.0, 0.05);
        const AudioChunk whole = readWholeAudioFile(file);
        // AAC adds priming and padding frames around the second; PCM is exact.
        EXPECT_NEAR(static_cast<double>(whole.frameCount) / c.format.sampleRate, 1.0, 0.05);
        ASSERT_EQ(whole.samples.size(), whole.frameCount * static_cast<std::size_t>(c.format.channelCount));
        float peak = 0;
        for (const float sample : whole.samples) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.05f);
        EXPECT_LE(peak, 1.01f);
    }
}

TEST(AudioFileReader, PcmSamplesArriveExactlyAsFloats) {
    TemporaryDirectory folder;
    const std::vector<std::int16_t> samples = {0, 16384, -16384, 32767, -32768, 1, -1, 8192};
    writeFile(folder / "exact.wav", wavBytes(samples, 2, 8000));
    const AudioChunk whole = readWholeAudioFile(folder / "exact.wav");
    EXPECT_EQ(whole.format, (AudioFormat{8000, 2}));
    ASSERT_EQ(whole.frameCount, 4u);
    ASSERT_EQ(whole.samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_FLOAT_EQ(whole.samples[i], static_cast<float>(samples[i]) / 32768.0f) << i;
    }
}

TEST(AudioFileReader, FixedSizeReadsAreContiguousAndOnlyTheLastIsShort) {
    TemporaryDirectory folder;
    const fs::path file = folder / "mic.aac";
    ffmpeg("-f lavfi -i sine=frequency=300:duration=2.3 -ar 48000 -ac 1 -c:a aac -f adts", file);
    const AudioChunk whole = readWholeAudioFile(file, AudioFormat{16000, 1});

    AudioFileReader reader(file, AudioFormat{16000, 1});
    AudioChunk chunk;
    std::vector<float> joined;
    std::int64_t expectedStart = 0;
    bool sawShort = false;
    while (reader.read(chunk, 2048)) {
        EXPECT_FALSE(sawShort) << "a short chunk came before the end";
        EXPECT_EQ(chunk.startFrame, expectedStart);
        EXPECT_EQ(chunk.format, (AudioFormat{16000, 1}));
        EXPECT_EQ(chunk.samples.size(), chunk.frameCount);
        sawShort = chunk.frameCount < 2048;
        expectedStart += static_cast<std::int64_t>(chunk.frameCount);
        joined.insert(joined.end(), chunk.samples.begin(), chunk.samples.end());
    }
    EXPECT_TRUE(chunk.samples.empty());
    EXPECT_FALSE(reader.read(chunk, 2048));
    EXPECT_EQ(reader.framesRead(), expectedStart);
    EXPECT_EQ(joined, whole.samples);
}

TEST(AudioFileReader, ResamplingKeepsLengthAndPitchAndMixesDown) {
    TemporaryDirectory folder;
    const fs::path file = folder / "stereo.wav";
    // 440 Hz on the left, silence on the right: the mono mix still carries the tone.
    ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -af 'pan=stereo|c0=c0|c1=0*c0' -ar 44100 -c:a pcm_s16le", file);
    const AudioChunk mono = readWholeAudioFile(file, AudioFormat{16000, 1});
    EXPECT_EQ(mono.format, (AudioFormat{16000, 1}));
    EXPECT_NEAR(static_cast<double>(mono.frameCount), 32000.0, 16.0);
    int crossings = 0;
    for (std::size_t i = 1; i < mono.samples.size(); ++i) {
        if ((mono.samples[i - 1] < 0) != (mono.samples[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(crossings, 2 * 440 * 2, 8);

    const AudioChunk upmixed = readWholeAudioFile(file, AudioFormat{48000, 2});
    EXPECT_NEAR(static_cast<double>(upmixed.frameCount), 96000.0, 16.0);
}

TEST(AudioFileReader, AFileWithoutSamplesEndsAtOnce) {
    TemporaryDirectory folder;
    writeFile(folder / "empty.wav", wavBytes({}, 1, 16000));
    AudioFileReader reader(folder / "empty.wav", AudioFormat{16000, 1});
    AudioChunk chunk;
    EXPECT_FALSE(reader.read(chunk, 2048));
    EXPECT_EQ(chunk.frameCount, 0u);
    EXPECT_EQ(reader.framesRead(), 0);
}

TEST(AudioFileReader, RefusesWhatIsNoAcceptedAudioFile) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -c:v png", folder / "mic.aac");
    ffmpeg("-f lavfi -i sine=duration=0.5 -c:a libmp3lame -f mp3", folder / "song.aac");
    ffmpeg("-f lavfi -i sine=duration=0.5 -c:a flac -f flac", folder / "voice.wav");
    ffmpeg("-f lavfi -i sine=duration=0.5 -c:a pcm_s16le -f aiff", folder / "voice.caf");
    writeFile(folder / "notes.aac", "Just some text, not audio at all.\n");
    writeFile(folder / "zero.m4a", "");
    ASSERT_EQ(::mkfifo((folder / "pipe.aac").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.aac");
    // A movie in an accepted container, but with pictures only.
    ffmpeg("-f lavfi -i color=c=red:s=16x16:d=0.5 -c:v mpeg4 -an", folder / "video.mov");

    struct Case {
        const char* name;
        AudioFileErrorCode code;
    };
    const Case cases[] = {
        {"mic.aac", AudioFileErrorCode::unsupportedFormat},   {"song.aac", AudioFileErrorCode::unsupportedFormat},
        {"voice.wav", AudioFileErrorCode::unsupportedFormat}, {"voice.caf", AudioFileErrorCode::unsupportedFormat},
        {"notes.aac", AudioFileErrorCode::unsupportedFormat}, {"zero.m4a", AudioFileErrorCode::unsupportedFormat},
        {"pipe.aac", AudioFileErrorCode::notRegularFile},     {"folder.aac", AudioFileErrorCode::notRegularFile},
        {"missing.aac", AudioFileErrorCode::cannotOpen},      {"video.mov", AudioFileErrorCode::noAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOpening(folder / c.name), c.code);
    }
}

TEST(AudioFileReader, RefusesOutputFormatsItCannotMake) {
    TemporaryDirectory folder;
    writeFile(folder / "a.wav", wavBytes({1, 2, 3}, 1, 8000));
    const AudioFormat formats[] = {{0, 1}, {16000, 0}, {-8000, 1}, {NAN, 1}, {INFINITY, 1}, {16000, 1000}, {1e9, 1}};
    for (const AudioFormat& format : formats) {
        SCOPED_TRACE(::testing::PrintToString(format.sampleRate) + " Hz, " + std::to_string(format.channelCount));
        EXPECT_EQ(errorOpening(folder / "a.wav", format), AudioFileErrorCode::invalidFormat);
    }
}

TEST(AudioFileReader, ATruncatedStreamGivesWhatItHolds) {
    TemporaryDirectory folder;
    const fs::path file = folder / "mic.aac";
    ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ar 48000 -ac 1 -c:a aac -f adts", file);
    fs::resize_file(file, fs::file_size(file) / 2 + 7);
    const AudioChunk half = readWholeAudioFile(file);
    EXPECT_GT(half.frameCount, 30000u);
    EXPECT_LT(half.frameCount, 70000u);
}

// Reading from a point gives what reading from the start gives there, at any rate conversion,
// aligned to the sample.
TEST(AudioFileReader, AnADTSFileSeeksThroughItsFrameIndex) {
    TemporaryDirectory folder;
    const fs::path file = folder / "mic.aac";
    // A rising tone, so every stretch of the file differs from every other.
    ffmpeg("-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+40*t)*t):s=44100:d=20\" -c:a aac -b:a 96k -f adts", file);
    for (const std::optional<AudioFormat> output :
         {std::optional<AudioFormat>(), std::optional<AudioFormat>(AudioFormat{48000, 2})}) {
        const AudioChunk whole = readWholeAudioFile(file, output);
        const auto channels = static_cast<std::size_t>(whole.format.channelCount);
        AudioFileReader reader(file, output);
        const auto counted = reader.indexedFrameCount();
        ASSERT_TRUE(counted);
        EXPECT_NEAR(static_cast<double>(*counted), static_cast<double>(whole.frameCount), 2);
        // Forward, backward, to the first frames, into the middle of a frame, past the end.
        for (const std::int64_t point : {std::int64_t(600000), std::int64_t(100), std::int64_t(0), std::int64_t(3000),
                                         std::int64_t(777777), static_cast<std::int64_t>(whole.frameCount) - 500}) {
            ASSERT_TRUE(reader.seek(point)) << point;
            EXPECT_EQ(reader.framesRead(), point);
            AudioChunk chunk;
            ASSERT_TRUE(reader.read(chunk, 4096)) << point;
            EXPECT_EQ(chunk.startFrame, point);
            const std::size_t compared =
                std::min<std::size_t>(chunk.frameCount, whole.frameCount - static_cast<std::size_t>(point));
            double worst = 0;
            for (std::size_t i = 0; i < compared * channels; ++i) {
                worst = std::max(
                    worst, static_cast<double>(std::fabs(
                               chunk.samples[i] - whole.samples[static_cast<std::size_t>(point) * channels + i])));
            }
            // A decoder resumed mid-file differs from one that ran from the start only below
            // hearing (and by a fraction of a sample of resampler phase); a frame misplaced by even
            // one sample of this tone would differ by more.
            EXPECT_LT(worst, 0.05) << "from frame " << point;
        }
        ASSERT_TRUE(reader.seek(static_cast<std::int64_t>(whole.frameCount) + 100000));
        AudioChunk after;
        EXPECT_FALSE(reader.read(after, 4096));
    }
}

// Every container seeks (ADTS through its frame index; MPEG-4, WAV and CAF through their own
// tables) and lands on the samples a decode from the start gives there, at the file's rate and
// converted: the rate converter restarts where the two rates meet on whole samples and runs up to
// the point, so it adds nothing to what the decoder leaves.
TEST(AudioFileReader, EveryContainerSeeksToTheSamplesOfADecodeFromTheStart) {
    TemporaryDirectory folder;
    const std::string rising = "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+40*t)*t):s=44100:d=20\" ";
    const struct {
        const char* name;
        const char* encoding;
        // What the decoder may leave after resuming: AAC's noise substitution draws from a state
        // the frames before the run-up would have moved on; PCM has no such state.
        double bound;
    } files[] = {
        {"mic.aac", "-c:a aac -b:a 96k -f adts", 1e-4},
        {"mic.m4a", "-c:a aac -b:a 96k", 1e-4},
        {"mic.wav", "-c:a pcm_s16le", 0},
        {"mic.caf", "-c:a pcm_s16le -f caf", 0},
        {"stereo.caf", "-ac 2 -c:a pcm_f32le -f caf", 0},
    };
    for (const auto& file : files) {
        ffmpeg(rising + file.encoding, folder / file.name);
        for (const std::optional<AudioFormat> output :
             {std::optional<AudioFormat>(), std::optional<AudioFormat>(AudioFormat{48000, 2}),
              std::optional<AudioFormat>(AudioFormat{16000, 1})}) {
            SCOPED_TRACE(std::string(file.name) +
                         (output ? " at " + std::to_string(static_cast<int>(output->sampleRate)) : ""));
            const AudioChunk whole = readWholeAudioFile(folder / file.name, output);
            const auto channels = static_cast<std::size_t>(whole.format.channelCount);
            const auto frames = static_cast<std::int64_t>(whole.frameCount);
            AudioFileReader reader(folder / file.name, output);
            // Forward, backward, to the first frames, into the middle of a packet, near the end.
            for (const std::int64_t point : {frames / 2 + 12345, std::int64_t(100), std::int64_t(0), std::int64_t(3000),
                                             frames * 3 / 4 + 7, std::int64_t(1500), frames - 500}) {
                ASSERT_TRUE(reader.seek(point)) << point;
                EXPECT_EQ(reader.framesRead(), point);
                AudioChunk chunk;
                ASSERT_TRUE(reader.read(chunk, 4096)) << point;
                EXPECT_EQ(chunk.startFrame, point);
                EXPECT_EQ(chunk.frameCount, static_cast<std::size_t>(std::min<std::int64_t>(4096, frames - point)))
                    << point;
                double worst = 0;
                for (std::size_t i = 0; i < chunk.frameCount * channels; ++i) {
                    worst = std::max(
                        worst, static_cast<double>(std::fabs(
                                   chunk.samples[i] - whole.samples[static_cast<std::size_t>(point) * channels + i])));
                }
                EXPECT_LE(worst, file.bound) << "from frame " << point;
            }
            ASSERT_TRUE(reader.seek(frames + 100000));
            AudioChunk after;
            EXPECT_FALSE(reader.read(after, 4096));
        }
    }
}

TEST(AudioFileReader, OnlyADTSIsCountedByItsIndexAndADamagedOneIsNot) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le", folder / "tone.wav");
    AudioFileReader wav(folder / "tone.wav");
    EXPECT_FALSE(wav.indexedFrameCount());

    const fs::path file = folder / "mic.aac";
    ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ar 48000 -ac 1 -c:a aac -f adts", file);
    fs::resize_file(file, fs::file_size(file) / 2 + 7);
    AudioFileReader cut(file);
    EXPECT_FALSE(cut.indexedFrameCount());
    EXPECT_TRUE(cut.seek(1000));  // within the frames that are whole
}

}  // namespace
}  // namespace tovu::platform
