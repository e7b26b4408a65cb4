/*
 * Runs the on-device transcriber on audio made by command-line tools and checks text, timing,
 * errors and cancellation. The main test speaks known sentences with espeak-ng, then compares the
 * result with a second recogniser, with the words spoken and with the pauses ffmpeg finds. The
 * failure table runs one transcription per bad input and checks which status steps were reported
 * before the error. The remaining tests cover cancelling from the status callback, locale mapping
 * and the conversion of raw pieces into segments. Most helpers shell out, so sox, espeak-ng,
 * ffmpeg, pocketsphinx_continuous and python3 with Levenshtein must be installed.
 */
#include "TovuCore/Transcription/OnDeviceSpeechTranscriber.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tovu {
namespace {

using Status = OnDeviceSpeechTranscriber::Status;
using Code = OnDeviceSpeechTranscriber::EngineErrorCode;
using tovu::testing::runCommand;
using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;

// 0.47 was measured on these sentences with this voice; the bound is that plus 0.05, so a worse
// recogniser setting or a damaged feed (wrong rate, clipped samples) shows.
constexpr double wordErrorBound = 0.52;

// Spoken sentences, and the silence before, between and after them.
const char* const sentences[] = {
    "Please call me back tomorrow morning",
    "The meeting moved to Thursday afternoon",
    "Send the report to the whole team",
};

// Returns void because a fatal gtest assertion can only be used in such a function. It leaves this
// helper alone: the caller carries on, with the failure recorded.
void run(const std::string& command) { ASSERT_TRUE(runCommand(command + " 2>/dev/null").succeeded) << command; }

// The sentences spoken by espeak-ng, 1.5 s of silence around and 2 s between them, as ADTS AAC.
fs::path spokenSentences(const TemporaryDirectory& folder) {
    // Collects the quoted input files in playing order for one sox call: lead, s0, gap, s1, gap,
    // s2, lead.
    std::string parts;
    // sox joins inputs only when their rate and channel count agree, so the silence is made at
    // 22050 Hz mono, as espeak-ng's speech is.
    run("sox -n -r 22050 -c 1 '" + (folder / "lead.wav").string() + "' trim 0 1.5");
    run("sox -n -r 22050 -c 1 '" + (folder / "gap.wav").string() + "' trim 0 2.0");
    parts += "'" + (folder / "lead.wav").string() + "' ";
    int index = 0;
    for (const char* sentence : sentences) {
        const fs::path spoken = folder / ("s" + std::to_string(index++) + ".wav");
        run("espeak-ng -v en-us+f2 -s 125 -w '" + spoken.string() + "' '" + sentence + "'");
        // `index` was already raised when the file was named, so it is 3 after the last sentence,
        // and the closing silence is then the lead file instead of a gap.
        parts += "'" + spoken.string() + "' '" + (folder / (index == 3 ? "lead.wav" : "gap.wav")).string() + "' ";
    }
    run("sox " + parts + "'" + (folder / "speech.wav").string() + "'");
    const fs::path aac = folder / "mic.aac";
    run("ffmpeg -nostdin -loglevel error -y -i '" + (folder / "speech.wav").string() + "' -c:a aac -f adts '" +
        aac.string() + "'");
    return aac;
}

// Splits on any run of whitespace, so texts that differ only in line breaks or spacing give equal
// lists.
std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string word; stream >> word;) all.push_back(word);
    return all;
}

std::string lowercased(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Everything written to standard error while `body` runs.
template <typename Body>
std::string capturingStandardError(const TemporaryDirectory& folder, Body body) {
    const fs::path file = folder / "stderr.txt";
    // Text buffered earlier must go out before the switch, or it would land in the file and be
    // blamed on `body`.
    std::fflush(stderr);
    // The swap is done on descriptor 2 itself, so output from C libraries that bypass C++ streams
    // is caught as well. The duplicate kept here is what restores the old target.
    const int saved = ::dup(2);
    const int sink = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, 2);
    ::close(sink);
    body();
    // Flushed again before the old descriptor returns, so that buffered output from `body` reaches
    // the file that is read below.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return tovu::testing::readFile(file);
}

TEST(OnDeviceSpeechTranscriber, SpokenEnglishIsTranscribedLikeThePeerAndTimedByItsPauses) {
    TemporaryDirectory folder;
    const fs::path audio = spokenSentences(folder);
    const OnDeviceSpeechTranscriber transcriber;
    std::vector<Status> statuses;
    OnDeviceSpeechTranscriber::Result result;
    const std::string errors = capturingStandardError(folder, [&] {
        result = transcriber.transcribe(audio, "en_GB", [&](Status status) { statuses.push_back(status); });
    });
    EXPECT_EQ(errors, "");
    // Each step is reported exactly once, in this order.
    EXPECT_EQ(statuses, (std::vector{Status::preparing, Status::transcribing}));
    // The request was for en_GB, but the locale reported is the one used, en-US.
    EXPECT_EQ(result.locale, "en-US");
    ASSERT_FALSE(result.segments.empty());
    std::string joined;
    for (const auto& segment : result.segments) {
        EXPECT_EQ(segment.speaker, "me");
        EXPECT_LE(segment.startMilliseconds, segment.endMilliseconds);
        EXPECT_FALSE(segment.text.empty());
        joined += (joined.empty() ? "" : " ") + segment.text;
    }
    // The full text must be the segment texts in order, joined by single spaces, so neither can
    // change without the other.
    EXPECT_EQ(result.text, joined);

    // The peer: pocketsphinx's own continuous recogniser on ffmpeg's 16 kHz WAV of the same file.
    const fs::path wav = folder / "speech16k.wav";
    // Converts to 16 kHz mono 16-bit samples. Dropping metadata and asking for bit-exact output
    // keeps descriptive tags out of the WAV.
    run("ffmpeg -nostdin -loglevel error -y -i '" + audio.string() +
        "' -ar 16000 -ac 1 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact -flags:a +bitexact '" + wav.string() +
        "'");
    const auto peer = runCommand("pocketsphinx_continuous -infile '" + wav.string() + "' 2>/dev/null");
    ASSERT_TRUE(peer.succeeded);
    // Compared word by word, because the two recognisers may break their output into lines
    // differently.
    EXPECT_EQ(words(result.text), words(peer.output));

    // Word error rate against what was said.
    std::string said;
    // Lowercased because the comparison below is case-sensitive, so a capital letter would count
    // as a wrong word.
    for (const char* sentence : sentences) said += lowercased(sentence) + " ";
    tovu::testing::writeFile(folder / "said.txt", said);
    tovu::testing::writeFile(folder / "heard.txt", result.text);
    // Gives each distinct word one character of its own, so that the character edit distance
    // becomes a word edit distance, then divides by the number of words said. The sentences have 6
    // + 6 + 7 = 19 words: nine edits give 0.474 and pass the bound, ten give 0.526 and fail.
    const auto rate = runCommand(
        "/usr/bin/python3 -c 'import sys, Levenshtein\n"
        "said, heard = (open(p).read().split() for p in sys.argv[1:])\n"
        "vocabulary = {w: chr(0x100 + i) for i, w in enumerate(sorted(set(said + heard)))}\n"
        "code = lambda ws: \"\".join(vocabulary[w] for w in ws)\n"
        "print(Levenshtein.distance(code(said), code(heard)) / len(said))' '" +
        (folder / "said.txt").string() + "' '" + (folder / "heard.txt").string() + "'");
    ASSERT_TRUE(rate.succeeded);
    const double wordErrorRate = std::stod(rate.output);
    RecordProperty("word_error_rate", std::to_string(wordErrorRate));
    EXPECT_LE(wordErrorRate, wordErrorBound) << result.text;

    // Each segment starts where ffmpeg hears a pause end, within 250 ms.
    const auto pauses = runCommand("ffmpeg -nostdin -i '" + audio.string() +
                                   "' -af silencedetect=n=-40dB:d=0.5 -f null - 2>&1 | grep -o 'silence_end: [0-9.]*'");
    std::vector<double> speechStarts;
    std::istringstream lines(pauses.output);
    for (std::string label, value; lines >> label >> value;) speechStarts.push_back(std::stod(value));
    // Checked in one direction only: a segment needs a pause end nearby, but a pause end without a
    // segment is accepted.
    for (const auto& segment : result.segments) {
        const double start = static_cast<double>(segment.startMilliseconds) / 1000.0;
        const bool nearAPauseEnd = std::any_of(speechStarts.begin(), speechStarts.end(),
                                               [&](double pauseEnd) { return std::fabs(pauseEnd - start) <= 0.25; });
        EXPECT_TRUE(nearAPauseEnd) << segment.text << " at " << start << " s; pauses end at " << pauses.output;
    }
}

TEST(OnDeviceSpeechTranscriber, FailuresComeAtTheirStepWithTheirMessages) {
    TemporaryDirectory folder;
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=48000:cl=mono -t 3 -c:a aac -f adts '" +
        (folder / "silence.aac").string() + "'");
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 0 -c:a pcm_s16le '" +
        (folder / "empty.wav").string() + "'");
    // A PNG under an audio name, so the error has to come from the content and not from the
    // extension.
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 -f image2 -c:v png '" +
        (folder / "mic.aac").string() + "'");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test instead of failing.
    ASSERT_EQ(::mkfifo((folder / "pipe.aac").c_str(), 0600), 0);
    fs::create_directory(folder / "moved");

    // One row per failure. Exactly one of `engineError` and `fileError` is set, `statuses` tells
    // how far the work got, and a null `message` leaves the wording unchecked.
    struct Case {
        const char* what;
        fs::path model;
        const char* file;
        const char* locale;
        std::vector<Status> statuses;
        std::optional<Code> engineError;
        std::optional<platform::AudioFileErrorCode> fileError;
        const char* message;
    };
    const fs::path installed = platform::SpeechModel::defaultFolder();
    const std::vector<Status> both{Status::preparing, Status::transcribing};
    // The rows also fix the order of the checks. French with a moved model gives `unavailable`, so
    // the model is looked at before the locale, and both fail before any status. File problems
    // show up after both statuses, even for a missing file.
    const Case cases[] = {
        {"French",
         installed,
         "silence.aac",
         "fr-FR",
         {},
         Code::unsupportedLocale,
         {},
         "Apple's on-device Speech Transcriber does not support fr-FR."},
        {"moved model",
         folder / "moved",
         "silence.aac",
         "en-US",
         {},
         Code::unavailable,
         {},
         "Apple's on-device Speech Transcriber is not available on this device."},
        {"moved model, French", folder / "moved", "silence.aac", "fr-FR", {}, Code::unavailable, {}, nullptr},
        {"silence",
         installed,
         "silence.aac",
         "en-US",
         both,
         Code::noSpeech,
         {},
         "No speech was detected in the recording."},
        {"no samples", installed, "empty.wav", "en", both, Code::noSpeech, {}, nullptr},
        {"picture", installed, "mic.aac", "en-US", both, {}, platform::AudioFileErrorCode::unsupportedFormat, nullptr},
        {"FIFO", installed, "pipe.aac", "en-US", both, {}, platform::AudioFileErrorCode::notRegularFile, nullptr},
        {"missing", installed, "gone.aac", "en-US", both, {}, platform::AudioFileErrorCode::cannotOpen, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OnDeviceSpeechTranscriber transcriber(platform::SpeechModel{c.model});
        std::vector<Status> statuses;
        const std::string errors = capturingStandardError(folder, [&] {
            try {
                transcriber.transcribe(folder / c.file, c.locale, [&](Status status) { statuses.push_back(status); });
                ADD_FAILURE() << "transcribed";
            } catch (const OnDeviceSpeechTranscriber::EngineError& error) {
                // Wrapping the code in an optional makes a wrong exception type fail too: if the
                // row expects a file error, `engineError` is empty and cannot equal a real code.
                EXPECT_EQ(std::optional(error.code()), c.engineError);
                if (c.message) {
                    EXPECT_STREQ(error.what(), c.message);
                }
            } catch (const platform::AudioFileError& error) {
                EXPECT_EQ(std::optional(error.code()), c.fileError);
            }
        });
        EXPECT_EQ(statuses, c.statuses);
        // The failure must be told by the exception alone, with nothing printed by the libraries
        // underneath.
        EXPECT_EQ(errors, "");
    }
}

TEST(OnDeviceSpeechTranscriber, CancellingStopsBetweenReads) {
    TemporaryDirectory folder;
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300:duration=5 -c:a aac -f adts '" +
        (folder / "tone.aac").string() + "'");
    const OnDeviceSpeechTranscriber transcriber;
    const platform::CancellationToken token;
    EXPECT_THROW(transcriber.transcribe(
                     folder / "tone.aac", "en-US",
                     [&](Status status) {
                         // Cancelling from the callback fixes the moment without threads or
                         // sleeps: preparation is over, and the token is already set when
                         // transcribe() goes on.
                         if (status == Status::transcribing) token.cancel();
                     },
                     &token),
                 platform::CancellationError);
}

TEST(OnDeviceSpeechTranscriber, PreparingMapsEnglishLocalesOnly) {
    const OnDeviceSpeechTranscriber transcriber;
    // Case, the separator, the region and an encoding suffix make no difference as long as the
    // language part is `en`.
    for (const char* locale : {"en", "en-US", "en_GB", "EN-au", "en_US.UTF-8"}) {
        std::vector<Status> statuses;
        EXPECT_EQ(transcriber.prepare(locale, [&](Status status) { statuses.push_back(status); }), "en-US") << locale;
        EXPECT_EQ(statuses, std::vector{Status::preparing});
    }
    // "eng" shows that the whole language part is compared and not just its first two letters. The
    // empty locale is refused as well.
    for (const char* locale : {"de-DE", "eng", "", "fr"}) {
        try {
            // A null status callback is allowed.
            transcriber.prepare(locale, nullptr);
            ADD_FAILURE() << locale;
        } catch (const OnDeviceSpeechTranscriber::EngineError& error) {
            EXPECT_EQ(error.code(), Code::unsupportedLocale);
            EXPECT_EQ(std::string(error.what()),
                      std::string("Apple's on-device Speech Transcriber does not support ") + locale + ".");
        }
    }
}

TEST(OnDeviceSpeechTranscriber, ResultsBecomeSegmentsByTheseRules) {
    using Piece = OnDeviceSpeechTranscriber::Piece;
    // Each piece is a text with start and end in seconds. The values cover blank text, times that
    // are not finite, a negative start and an end before its start.
    const std::vector<Piece> pieces{
        {" \n ", 0.5, 1.0},         {std::string("first\n"), NAN, 0.5},
        {"second", 1.2345, 2.9999}, {"third", INFINITY, 1.0},
        {"fourth", -3, NAN},        {"fifth", 10.0, 9.0},
    };
    const auto [text, segments] = OnDeviceSpeechTranscriber::collectResults(pieces);
    EXPECT_EQ(text, "first second third fourth fifth");
    // The blank piece is dropped and leaves no trace in the timing: "first", whose start is NaN,
    // begins at 0, not at 1000. Times are cut to whole milliseconds, so 1.2345 s gives 1234.
    // "third" has an infinite start and takes the previous end, 2999, and its end of 1000 is
    // raised to match. The start of -3 becomes 0, and "fifth" ends at its own start, 10000.
    const std::vector<VoiceMemo::TranscriptSegment> expected{
        {"me", 0, 500, "first"}, {"me", 1234, 2999, "second"},  {"me", 2999, 2999, "third"},
        {"me", 0, 0, "fourth"},  {"me", 10000, 10000, "fifth"},
    };
    EXPECT_EQ(segments, expected);
    EXPECT_EQ(OnDeviceSpeechTranscriber::collectResults({}).first, "");
}

}  // namespace
}  // namespace tovu
