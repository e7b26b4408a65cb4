/*
 * Compares the waveform peaks computed for a playback plan with an independent reduction in
 * python3 of what ffmpeg decodes, and checks when a stored waveform.json is reused. Sound files
 * are made with ffmpeg in a temporary folder, so the tests need ffmpeg, ffprobe and python3 on the
 * machine. bursts writes the source expression, pythonPeaks gives the reference values, and
 * expectPeaksNear compares the two bucket by bucket. The last test goes through cachedOrComputed,
 * which also writes its result to the folder.
 */
#include "TovuCore/Playback/RecordingWaveformComputation.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tovu {
namespace {

using testing::TemporaryDirectory;
namespace fs = std::filesystem;

using tovu::testing::ffmpeg;

// Tone bursts at the given times in an otherwise silent file of `seconds`.
std::string bursts(const std::vector<double>& at, double seconds, int rate) {
    std::string expression;
    for (const double start : at) {
        // Each burst is a 440 Hz tone switched on for 0.2 s: a start of 0.5 gives
        // between(t\,0.500000\,0.700000) times the sine. The commas are escaped because a bare
        // comma separates filters in an ffmpeg graph. At least one start is needed, or the
        // expression is empty.
        expression += (expression.empty() ? "" : "+") + std::string("between(t\\,") + std::to_string(start) + "\\," +
                      std::to_string(start + 0.2) + ")*0.6*sin(2*PI*440*t)";
    }
    return "-f lavfi -i \"aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
           "\"";
}

// What python3 makes of ffmpeg's own decode (first channel, the file's rate) with the same rules.
std::vector<float> pythonPeaks(const std::vector<std::pair<fs::path, double>>& tracks, double duration, int buckets) {
    TemporaryDirectory scratch;
    // A sample at time t falls in bucket trunc(t * buckets / duration). With 220 buckets over 4 s
    // that is 55 per second, so t = 0.5 gives 27.5 and lands in bucket 27. Samples before 0 or
    // past the last bucket are dropped. The peaks are then divided by the loudest one, unless that
    // is at most 0.005, in which case all become 0.
    std::string script =
        "import struct,sys,subprocess,math\n"
        "duration=float(sys.argv[1]); buckets=int(sys.argv[2]); peaks=[0.0]*buckets\n"
        "for i in range(3,len(sys.argv),2):\n"
        "    path=sys.argv[i]; offset=float(sys.argv[i+1])\n"
        "    "
        "rate=float(subprocess.check_output(['ffprobe','-v','error','-select_streams','a:0','-show_entries','stream="
        "sample_rate','-of','csv=p=0',path]))\n"
        "    "
        "raw=subprocess.check_output(['ffmpeg','-nostdin','-loglevel','error','-i',path,'-af','pan=mono|c0=c0','-f','"
        "f32le','-'])\n"
        "    samples=struct.unpack('<%df'%(len(raw)//4),raw)\n"
        "    scale=buckets/duration\n"
        "    for n,s in enumerate(samples):\n"
        "        t=offset+n/rate\n"
        "        if t<0: continue\n"
        "        k=math.trunc(scale*t)\n"
        "        if k>=buckets: continue\n"
        "        if abs(s)>peaks[k]: peaks[k]=abs(s)\n"
        "loud=max(peaks)\n"
        "out=[min(1.0,struct.unpack('<f',struct.pack('<f',p/loud))[0]) if loud>0.005 else 0.0 for p in peaks]\n"
        "print(' '.join(repr(p) for p in out))\n";
    testing::writeFile(scratch / "reduce.py", script);
    std::string command =
        "python3 " + (scratch / "reduce.py").string() + " " + std::to_string(duration) + " " + std::to_string(buckets);
    for (const auto& [path, offset] : tracks) command += " '" + path.string() + "' " + std::to_string(offset);
    const auto output = testing::runCommand(command);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the size check in expectPeaksNear normally fails as well.
    EXPECT_TRUE(output.succeeded) << command;
    std::istringstream values(output.output);
    std::vector<float> peaks;
    // Read as double and then narrowed: repr prints enough digits to restore the value exactly, so
    // the float is the one python packed.
    double value;
    while (values >> value) peaks.push_back(static_cast<float>(value));
    return peaks;
}

void expectPeaksNear(const std::vector<float>& ours, const std::vector<float>& theirs) {
    // Must be an ASSERT: with a shorter reference the loop below would read past its end.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-6) << "bucket " << i;
}

TEST(RecordingWaveformComputation, PeaksEqualAReductionOfFfmpegsDecode) {
    TemporaryDirectory folder;
    ffmpeg(bursts({0.5, 2.0, 3.1}, 4, 48000) + " -c:a pcm_s16le", folder / "mic.wav");
    ffmpeg(bursts({0.5, 2.0}, 3, 44100) + " -c:a aac -b:a 96k -f adts", folder / "mic.aac");
    ffmpeg(bursts({1.0}, 2, 48000) + " -c:a pcm_s16le", folder / "system.wav");
    // In the last case the system burst at 1.0 s moves with its offset to 2.5 s, bucket 137, where
    // the microphone file is silent. A lost or misapplied offset therefore changes the peaks
    // visibly.
    const struct {
        const char* label;
        std::vector<std::pair<fs::path, double>> tracks;
        double duration;
    } cases[] = {
        {"bursts in a WAV file", {{folder / "mic.wav", 0}}, 4},
        {"ADTS at 44.1 kHz", {{folder / "mic.aac", 0}}, 3},
        {"two offset tracks", {{folder / "mic.wav", 0}, {folder / "system.wav", 1.5}}, 4},
    };
    for (const auto& c : cases) {
        RecordingPlaybackPlan plan;
        for (const auto& [path, offset] : c.tracks) plan.tracks.push_back({path, std::nullopt, offset});
        const auto ours = RecordingWaveformComputation::compute(plan, c.duration, 220, 65536);
        SCOPED_TRACE(c.label);
        expectPeaksNear(ours.peaks, pythonPeaks(c.tracks, c.duration, 220));
        // Read in small chunks, the result is the same.
        EXPECT_EQ(RecordingWaveformComputation::compute(plan, c.duration, 220, 1000), ours);
    }
}

TEST(RecordingWaveformComputation, OnlyTheFirstChannelCountsAndMissingFilesFallBack) {
    TemporaryDirectory folder;
    // Silent left, loud right: flat.
    ffmpeg("-f lavfi -i \"aevalsrc=0|0.8*sin(2*PI*440*t):s=48000:d=1\" -c:a pcm_s16le", folder / "stereo.wav");
    RecordingPlaybackPlan plan{{}, {{folder / "stereo.wav", std::nullopt, 0}}};
    // Had the right channel been mixed in, scaling to the loudest peak would have produced values
    // up to 1.
    EXPECT_EQ(RecordingWaveformComputation::compute(plan, 1, 10, 4096).peaks, std::vector<float>(10, 0.0f));

    ffmpeg(bursts({0.2}, 1, 48000) + " -c:a pcm_s16le", folder / "mic.wav");
    // The preferred file exists but can't be decoded, so the fallback must follow a failed open
    // and not just a missing file.
    testing::writeFile(folder / "mic-cleaned.aac", "not audio");
    RecordingPlaybackPlan fallback{{}, {{folder / "mic-cleaned.aac", folder / "mic.wav", 0}}};
    const auto heard = RecordingWaveformComputation::compute(fallback, 1, 10, 4096);
    // Ten buckets over 1 s are 0.1 s wide, so a burst starting at 0.2 begins in bucket 2, and
    // scaling lifts its peak from 0.6 to 1.
    EXPECT_EQ(heard.peaks[2], 1.0f);
    RecordingPlaybackPlan nothing{{}, {{folder / "gone.aac", folder / "also-gone.aac", 0}}};
    // With neither file present the result is still a full row of buckets, all flat.
    EXPECT_EQ(RecordingWaveformComputation::compute(nothing, 1, 10, 4096).peaks, std::vector<float>(10, 0.0f));
}

TEST(RecordingWaveformComputation, TheLookupRecomputesWhatIsInvalidOrOfAnotherLength) {
    TemporaryDirectory folder;
    ffmpeg(bursts({0.5}, 2, 48000) + " -c:a pcm_s16le", folder / "mic.wav");
    RecordingPlaybackPlan plan{{}, {{folder / "mic.wav", std::nullopt, 0}}};
    const auto file = folder / "waveform.json";
    // The texts fail in different ways: an unknown version, no duration, no JSON at all, and a
    // duration of 7 where 2 is asked for.
    for (const char* stored : {"", R"({"version":2,"peaks":[0.5],"duration":2})", R"({"version":1,"peaks":[0.5]})",
                               "not json", R"({"version":1,"peaks":[0.5],"duration":7})"}) {
        // Each pass leaves a valid file behind, so the bad text has to overwrite it, or the next
        // pass would simply reuse the good one.
        if (*stored) testing::writeFile(file, stored);
        const auto waveform = RecordingWaveformComputation::cachedOrComputed(folder.path(), plan, 2);
        EXPECT_EQ(waveform.peaks.size(), 220u) << stored;
        // The recomputed waveform must also have replaced the stored file.
        EXPECT_EQ(RecordingWaveform::cached(folder.path()), waveform) << stored;
    }
    // A valid file of the right length is taken as it is.
    testing::writeFile(file, R"({"version":1,"peaks":[0.5],"duration":2})");
    // A single peak proves the reuse, as a recomputation would give 220.
    EXPECT_EQ(RecordingWaveformComputation::cachedOrComputed(folder.path(), plan, 2).peaks, std::vector<float>{0.5f});

    // Every stored peak reads back in python3 as the same float32.
    fs::remove(file);
    // The one-peak file had to be removed first, or it would be taken again instead of the
    // computed peaks.
    const auto computed = RecordingWaveformComputation::cachedOrComputed(folder.path(), plan, 2);
    const auto check = testing::runCommand(
        "python3 -c 'import json,struct,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "print(\" \".join(struct.pack(\"<f\",p).hex() for p in d[\"peaks\"]))' " +
        file.string());
    ASSERT_TRUE(check.succeeded);
    std::string expected;
    for (const float peak : computed.peaks) {
        unsigned char bytes[4];
        std::memcpy(bytes, &peak, 4);
        char hex[9];
        // Prints the bytes in memory order, which matches python's "<f" on a little-endian
        // machine: 1.0f becomes 0000803f. Eight digits and the terminator fill the nine
        // characters.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
        expected += (expected.empty() ? "" : " ") + std::string(hex);
    }
    EXPECT_EQ(check.output, expected + "\n");
}

}  // namespace
}  // namespace tovu
