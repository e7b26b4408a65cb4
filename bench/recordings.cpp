// The recording store's hot paths at real sizes: the full listing and the folder listing of a vault
// with 5,000 sessions (counter "vsFind": our time over `find -name transcript.json -exec cat` reading
// the same records), the search for a recording's note among 50,000 notes, rendering the
// transcript and note of a two-hour meeting, and transcribing ten minutes of speech on the device
// beside `pocketsphinx_continuous` on the same audio (real-time factors by wall clock and by CPU
// time, peak memory of each in its own process, and the ratios ours / peer).
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Transcription/OnDeviceSpeechTranscriber.h"

#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

tovu::platform::Uuid uuid(std::size_t n) {
    return *tovu::platform::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n));
}

// A transcribed voice memo of about a minute: twelve five-second segments.
tovu::VoiceMemo memo(std::size_t n) {
    tovu::VoiceMemo record;
    record.id = uuid(n);
    record.createdAt = tovu::Date::fromUnix(1741944413.0 + static_cast<double>(n) * 60);
    record.kind = tovu::VoiceMemo::Kind::voiceMemo;
    record.status = tovu::VoiceMemo::Status::completed;
    record.duration = 60;
    std::vector<tovu::VoiceMemo::TranscriptSegment> segments;
    std::string transcript;
    for (std::int64_t s = 0; s < 12; ++s) {
        segments.push_back(
            {"me", s * 5000, s * 5000 + 4800, fmt::format("Sentence {} of memo {} about the plan.", s, n)});
        transcript += segments.back().text + " ";
    }
    record.segments = std::move(segments);
    record.transcript = transcript;
    record.audioTracks = {{tovu::VoiceMemo::AudioTrack::Source::microphone, "me", "mic.aac", 0, {}, {}}};
    return record;
}

class RecordingVault {
public:
    explicit RecordingVault(std::size_t sessions) {
        for (std::size_t n = 0; n < sessions; ++n) {
            const fs::path session =
                root_ / "Recordings" /
                fmt::format("2025-03-14T09-{:02}-{:02}.{:03}Z", n / 3600 % 60, n / 60 % 60, n % 1000);
            fs::create_directories(session);
            std::ofstream(session / "transcript.json") << tovu::encodeVoiceMemo(memo(n));
        }
    }
    const fs::path& root() const { return root_; }

private:
    tovu::bench::ScratchFolder folder_{"tovu-bench-recordings"};
    const fs::path& root_ = folder_.path();
};

const RecordingVault& sessions() {
    static const RecordingVault vault(5'000);
    return vault;
}

double findCat(const fs::path& root) {
    const auto start = Clock::now();
    const std::string command = "find '" + root.native() + "' -name transcript.json -exec cat {} + >/dev/null";
    return std::system(command.c_str()) == 0 ? seconds(start) : 0;
}

void listMemos(benchmark::State& state) {
    tovu::NoteStore notes(sessions().root(), tovu::VaultLayout());
    tovu::VaultStore store(notes);
    double total = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto all = store.listMemos();
        total += seconds(start);
        listed = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    const double peer = findCat(sessions().root());
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["sessions"] = static_cast<double>(listed);
    if (peer > 0) state.counters["vsFind"] = mean / peer;
}
BENCHMARK(listMemos)->Unit(benchmark::kMillisecond)->Iterations(5);

void recordingDirectories(benchmark::State& state) {
    tovu::NoteStore notes(sessions().root(), tovu::VaultLayout());
    tovu::VaultStore store(notes);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto folders = store.recordingDirectories();
        total += seconds(start);
        benchmark::DoNotOptimize(folders.data());
    }
    const double peer = findCat(sessions().root());
    if (peer > 0) state.counters["vsFind"] = total / static_cast<double>(state.iterations()) / peer;
}
BENCHMARK(recordingDirectories)->Unit(benchmark::kMillisecond)->Iterations(5);

// The note of a recording whose link is gone is searched among every note made since ten
// minutes before it started: here all 50,000, the one naming it last in creation order.
void noteNaming(benchmark::State& state) {
    static const tovu::bench::ScratchFolder folder("tovu-bench-recording-notes");
    static const bool made = [] {
        for (std::size_t i = 0; i < 50'000; ++i) {
            const fs::path area = folder.path() / fmt::format("Area {}", i % 100);
            if (i < 100) fs::create_directories(area);
            std::ofstream(area / fmt::format("Note {}.md", i)) << fmt::format("# Note {}\n\nText of note {}.\n", i, i);
        }
        return true;
    }();
    benchmark::DoNotOptimize(made);
    tovu::NoteStore notes(folder.path(), tovu::VaultLayout());
    tovu::VaultStore store(notes);
    const auto session =
        store.beginMemo(tovu::VoiceMemo::Kind::voiceMemo, tovu::Date::fromUnix(1741944413), uuid(1), "");
    const std::string before = tovu::MemoMarkdownRenderer::renderEditableNote(
        session.memo, tovu::MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, notes.rootURL()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.refreshNote(session, before));
    }
    state.counters["notes"] = 50'000;
    state.counters["searches"] = static_cast<double>(store.noteSearchCount());
}
BENCHMARK(noteNaming)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two hours of a meeting between four people: a segment every six seconds.
void renderMeeting(benchmark::State& state) {
    tovu::VoiceMemo meeting = memo(1);
    meeting.kind = tovu::VoiceMemo::Kind::meeting;
    std::vector<tovu::VoiceMemo::TranscriptSegment> segments;
    for (std::int64_t s = 0; s < 1'200; ++s) {
        segments.push_back(
            {fmt::format("speaker-{}", s % 4 + 1), s * 6000, s * 6000 + 5500,
             fmt::format("Point {} of the discussion, with a few more words to make it a real line.", s)});
    }
    meeting.segments = std::move(segments);
    meeting.speakerLabels = tovu::SpeakerLabels{{"speaker-1", "Ann"}, {"speaker-2", "Bob"}};
    meeting.summary =
        tovu::VoiceMemo::Summary{"## Decisions\n- Ship it\n## Follow-ups\n- Ann writes", "p", "m", tovu::Date()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string transcript = tovu::MemoMarkdownRenderer::render(meeting);
        const std::string note = tovu::MemoMarkdownRenderer::renderEditableNote(meeting, "Recordings/x");
        bytes = transcript.size() + note.size();
        benchmark::DoNotOptimize(transcript.data());
        benchmark::DoNotOptimize(note.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(renderMeeting)->Unit(benchmark::kMillisecond);

// Ten minutes of English: twelve sentences from espeak-ng with a second of silence after each
// (sox), played over and over and cut at 600 s, as the recorder's ADTS AAC and as the 16 kHz WAV
// that the peer reads (ffmpeg).
struct Speech {
    tovu::bench::ScratchFolder folder{"tovu-bench-speech"};
    fs::path aac = folder.path() / "mic.aac";
    fs::path wav = folder.path() / "speech16k.wav";
    bool ready = false;

    Speech() {
        static const char* const sentences[] = {
            "Please call me back tomorrow morning",
            "The meeting moved to Thursday afternoon",
            "Send the report to the whole team",
            "We should review the budget before Friday",
            "The new office opens in the spring",
            "Remember to buy milk and bread on the way home",
            "Our customers asked for a simpler sign up",
            "The train leaves at half past seven",
            "Write down three ideas for the next release",
            "The garden needs water every evening",
            "Ask Anna about the travel plans",
            "Let us finish the draft by the end of the week",
        };
        const fs::path& dir = folder.path();
        std::string parts;
        bool ok = run("sox -n -r 22050 -c 1 '" + (dir / "gap.wav").string() + "' trim 0 1.0");
        for (std::size_t i = 0; ok && i < std::size(sentences); ++i) {
            const fs::path spoken = dir / fmt::format("s{}.wav", i);
            ok = run("espeak-ng -v en-us -s 150 -w '" + spoken.string() + "' '" + sentences[i] + "'");
            parts += "'" + spoken.string() + "' '" + (dir / "gap.wav").string() + "' ";
        }
        ok = ok && run("sox " + parts + "'" + (dir / "round.wav").string() + "'") &&
             run("sox '" + (dir / "round.wav").string() + "' '" + (dir / "speech.wav").string() +
                 "' repeat 40 trim 0 600") &&
             run("ffmpeg -nostdin -loglevel error -y -i '" + (dir / "speech.wav").string() + "' -c:a aac -f adts '" +
                 aac.string() + "'") &&
             run("ffmpeg -nostdin -loglevel error -y -i '" + aac.string() +
                 "' -ar 16000 -ac 1 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact -flags:a +bitexact '" +
                 wav.string() + "'");
        ready = ok;
    }
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
};

const Speech& speech() {
    static const Speech made;
    return made;
}

// What one child process cost: wall-clock and CPU seconds (user and system), peak resident memory
// and the words it heard. On a busy machine the CPU time is the fair measure of the two.
struct ChildRun {
    double seconds = -1;
    double cpuSeconds = 0;
    double peakMiB = 0;
    std::size_t words = 0;
};

std::size_t wordCount(const std::string& text) {
    std::istringstream stream(text);
    std::size_t count = 0;
    for (std::string word; stream >> word;) ++count;
    return count;
}

// Runs `body` in a forked child whose standard output goes back through a pipe, so that its peak
// memory is its own and not this benchmark's.
template <typename Body>
ChildRun inChild(Body body) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return {seconds(start), cpu(usage.ru_utime) + cpu(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024,
            wordCount(output)};
}

void transcribeTenMinutes(benchmark::State& state) {
    const Speech& audio = speech();
    if (!audio.ready) {
        state.SkipWithError("espeak-ng, sox or ffmpeg could not make the speech");
        return;
    }
    ChildRun ours;
    for (auto _ : state) {
        ours = inChild([&] {
            const auto result = tovu::OnDeviceSpeechTranscriber().transcribe(audio.aac, "en-US", nullptr);
            std::fputs(result.text.c_str(), stdout);
        });
    }
    const ChildRun peer = inChild([&] {
        ::execlp("pocketsphinx_continuous", "pocketsphinx_continuous", "-infile", audio.wav.c_str(), "-logfn",
                 "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    });
    if (ours.seconds < 0 || peer.seconds < 0) {
        state.SkipWithError("a transcription failed");
        return;
    }
    state.counters["RTF"] = ours.seconds / 600;
    state.counters["peerRTF"] = peer.seconds / 600;
    state.counters["vsPeer"] = ours.seconds / peer.seconds;
    state.counters["cpuRTF"] = ours.cpuSeconds / 600;
    state.counters["peerCpuRTF"] = peer.cpuSeconds / 600;
    state.counters["cpuVsPeer"] = ours.cpuSeconds / peer.cpuSeconds;
    state.counters["peakMiB"] = ours.peakMiB;
    state.counters["peerPeakMiB"] = peer.peakMiB;
    state.counters["memVsPeer"] = ours.peakMiB / peer.peakMiB;
    state.counters["words"] = static_cast<double>(ours.words);
    state.counters["peerWords"] = static_cast<double>(peer.words);
}
BENCHMARK(transcribeTenMinutes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
