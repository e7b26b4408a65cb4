/*
 * Runs shared captures with voice notes from the inbox into a vault and checks what is left in
 * both places. Two audio clips are made once for the suite, and each test copies one into a staged
 * capture. A new ShareHost then files it by id or picks it up as a leftover, and the results are
 * read back from the note, the recording and its log. The fixture members vault_ and inbox_ decide
 * where a host works, so they must be set before host() is called.
 */
#include "TovuShare/Host/ShareHost.h"

#include "PrivateHome.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". An empty part matches at each position and at the end, giving the length plus one, so
// callers need a non-empty text.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A capture's voice note as the recorder leaves it (AAC in ADTS) but made from what was given:
// espeak-ng's sentence with silence around it, or silence alone.
class VoiceNotes : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the clips are made a single
    // time. If a tool is missing, folder_ stays null and SetUp skips the tests.
    static void SetUpTestSuite() {
        if (!testing::runCommand("command -v espeak-ng && command -v ffmpeg").succeeded) return;
        folder_ = new TemporaryDirectory;
        const auto spoken = *folder_ / "spoken.wav";
        // The steps are chained with && because ffmpeg reads the spoken.wav that espeak-ng writes.
        // The filter puts one second of silence before the sentence and 1.5 seconds after it.
        const bool made =
            testing::runCommand("espeak-ng -v en-us -s 130 -w '" + spoken.string() +
                                "' 'Please call me back tomorrow morning'")
                .succeeded &&
            testing::runCommand("ffmpeg -nostdin -v error -y -i '" + spoken.string() +
                                "' -af adelay=1000,apad=pad_dur=1.5 -ar 48000 -ac 1 -c:a aac -f adts '" +
                                (*folder_ / "speech.aac").string() + "'")
                .succeeded &&
            testing::runCommand(
                "ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=48000:cl=mono -t 2 -c:a aac -f adts '" +
                (*folder_ / "silence.aac").string() + "'")
                .succeeded;
        // A half-made set of clips is dropped entirely, so a non-null folder_ means that both
        // files were made.
        if (!made) {
            delete folder_;
            folder_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Dereferences folder_, so call this and silence() only where SetUp did not skip.
    static fs::path speech() { return *folder_ / "speech.aac"; }
    static fs::path silence() { return *folder_ / "silence.aac"; }

    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and the test body does not run, so vault_ and
        // inbox_ may stay unset here.
        if (!folder_) GTEST_SKIP() << "espeak-ng and ffmpeg are needed to make the voice notes";
        const auto root = home_.path();
        vault_ = root / "Vault";
        testing::writeFile(vault_ / "Welcome.md", "# Welcome\n");
        inbox_ = std::make_unique<SharedCaptureInbox>(root / "ShareInbox");
    }

    // A saved capture with a typed remark and, when given, the voice note as "context.aac".
    SharedCapture stage(const std::optional<fs::path>& voiceNote,
                        const std::string& remark = "Ring the baker about rye") {
        SharedCapture capture;
        capture.id = platform::Uuid::random();
        capture.createdAt = Date::now();
        capture.state = SharedCapture::State::ready;
        capture.typedText = remark;
        if (voiceNote) {
            // A fixed value, not the clip's measured length. expectHandedOver looks for the same
            // 4.25, which binary floating point holds exactly, so plain equality works.
            capture.audioDuration = 4.25;
            fs::copy_file(*voiceNote, inbox_->audioURL(capture.id));
        }
        // Written after the audio is copied, so a capture marked ready already has its voice note
        // beside it. The clip is copied, not moved, because later checks and tests read it again.
        inbox_->write(capture);
        return capture;
    }

    // Each call builds a new host over the same inbox and vault, which is how the tests imitate
    // another start of the program.
    std::unique_ptr<ShareHost> host() const { return std::make_unique<ShareHost>(*inbox_, vault_); }
    bool inInbox(const SharedCapture& capture) const { return fs::exists(inbox_->directory(capture.id)); }
    // Opens the vault anew on each call instead of asking a session that the host used.
    std::vector<VoiceMemoSession> recordings() const { return VaultSession::open(vault_)->recordings()->listMemos(); }

    // What must hold once a voice note is handed over, however many starts it took: one
    // recording of the note, made from the capture, holding the voice note's bytes, completed,
    // its transcript appended once after the capture's text, and the capture gone.
    void expectHandedOver(const SharedCapture& capture, const std::string& notePath, const fs::path& voiceNote) {
        const auto all = recordings();
        // A failed ASSERT returns from this helper only, and the calling test goes on. It has to
        // stop here because front() on an empty vector is undefined.
        ASSERT_EQ(all.size(), 1u);
        const auto& recording = all.front();
        EXPECT_EQ(recording.memo.id, capture.id);
        EXPECT_EQ(recording.memo.kind, VoiceMemo::Kind::voiceMemo);
        EXPECT_EQ(recording.memo.origin, VoiceMemo::Origin::shareSheet);
        EXPECT_EQ(recording.memo.notePath, notePath);
        EXPECT_EQ(recording.memo.duration, 4.25);
        ASSERT_EQ(recording.memo.status, VoiceMemo::Status::completed) << recording.memo.error.value_or("");
        EXPECT_EQ(recording.memo.transcriptionEngine, "pocketsphinx");
        // Must be an ASSERT, since the transcript is dereferenced further down when the end of the
        // note is compared.
        ASSERT_TRUE(recording.memo.transcript && !recording.memo.transcript->empty());
        EXPECT_FALSE(recording.memo.segments.value_or(std::vector<VoiceMemo::TranscriptSegment>{}).empty());
        // Compares whole files, so a voice note that was re-encoded or cut on its way would fail.
        EXPECT_EQ(readFile(recording.audioURL), readFile(voiceNote));

        const auto note = readFile(vault_ / notePath);
        EXPECT_TRUE(note.starts_with("---\nsource_recording: Recordings/" + recording.directoryURL.filename().string() +
                                     "\n---\n"))
            << note;
        EXPECT_EQ(occurrences(note, capture.typedText), 1u) << note;
        // Also catches a transcript appended twice: with remark R and transcript T, a note ending
        // "R, T, T" has T where R is expected before the last T.
        EXPECT_TRUE(note.ends_with(capture.typedText + "\n\n" + *recording.memo.transcript + "\n")) << note;
        EXPECT_FALSE(inInbox(capture));
    }

    // Shared by the suite's tests. Null also serves as the sign that no clips could be made.
    static inline TemporaryDirectory* folder_ = nullptr;
    testing::PrivateHome home_;
    fs::path vault_;
    std::unique_ptr<SharedCaptureInbox> inbox_;
};

TEST_F(VoiceNotes, SavedVoiceNoteBecomesTheNotesRecordingAndItsTranscriptFollowsTheRemark) {
    const auto capture = stage(speech());
    const auto outcome = host()->file(capture.id);
    ASSERT_EQ(outcome.kind, ShareHost::Outcome::Kind::filed) << outcome.problem.value_or("");
    ASSERT_TRUE(outcome.recording);
    EXPECT_EQ(outcome.recording->memo.status, VoiceMemo::Status::completed);
    expectHandedOver(capture, outcome.filed->notePath, speech());
    // Progress of the transcription is kept beside the recording.
    const auto log = readFile(outcome.recording->directoryURL / "transcribe.log");
    // The match begins at the "Z", so whatever precedes it on the log line is left unchecked.
    EXPECT_NE(log.find("Z preparing\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Z transcribing\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Z transcribed "), std::string::npos) << log;
}

// A start that finds a capture whose hand-over an earlier run began but did not finish takes it
// up where it stopped, without filing the capture or adopting its voice note twice.
TEST_F(VoiceNotes, ALaterStartFinishesEveryUnfinishedHandOver) {
    using Setup = std::function<void(const SharedCapture&, const std::string& notePath, VaultStore&)>;
    struct Case {
        const char* name;
        // Carries out the store steps that the earlier run is supposed to have completed before it
        // stopped.
        Setup stoppedAfter;
    };
    // Ordered from the earliest stopping point to the latest, each leaving less for the next start
    // to do.
    const Case cases[] = {
        {"filed, while the voice note waited for the store",
         [](const SharedCapture&, const std::string&, VaultStore&) {}},
        {"the recording begun, its audio not yet moved",
         [](const SharedCapture& capture, const std::string& notePath, VaultStore& store) {
             store.beginSharedContextMemo(notePath, capture.createdAt, capture.id);
         }},
        {"the audio adopted, not yet transcribed",
         [this](const SharedCapture& capture, const std::string& notePath, VaultStore& store) {
             store.adoptSharedRecording(inbox_->audioURL(capture.id), capture.audioDuration, notePath,
                                        capture.createdAt, capture.id);
         }},
        {"transcribed, the text not yet appended",
         [this](const SharedCapture& capture, const std::string& notePath, VaultStore& store) {
             const auto adopted = store.adoptSharedRecording(inbox_->audioURL(capture.id), capture.audioDuration,
                                                             notePath, capture.createdAt, capture.id);
             // Uses the engine name and a non-empty segment list that expectHandedOver asks for.
             // The note is compared with the transcript stored here, so the wording need not match
             // what the engine would hear.
             store.complete(
                 adopted, "please call me back tomorrow morning", "pocketsphinx", std::nullopt,
                 std::vector<VoiceMemo::TranscriptSegment>{{"me", 1000, 3000, "please call me back tomorrow morning"}},
                 std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own vault, because expectHandedOver accepts exactly one recording in
        // it. The folder lasts for one pass, so vault_ and inbox_ are pointed at the new one
        // before anything is staged.
        TemporaryDirectory round;
        vault_ = round / "Vault";
        testing::writeFile(vault_ / "Welcome.md", "# Welcome\n");
        inbox_ = std::make_unique<SharedCaptureInbox>(round / "ShareInbox");
        auto capture = stage(speech());
        // The earlier run filed the note and recorded it in the capture, then stopped.
        auto filed = SharedCaptureFiling(*inbox_, VaultSession::open(vault_)).file(inbox_->staged().front(), true);
        ASSERT_TRUE(filed);
        // From here on the capture as filing returned it is used, not the one that was staged.
        capture = filed->capture;
        // The opened session is a temporary that lasts until this statement ends, so a setup must
        // not keep the store reference beyond its call.
        c.stoppedAfter(capture, filed->notePath, *VaultSession::open(vault_)->recordings());

        // The result counts captures whose hand-over was finished, not those tried: a start that
        // fails on the store reports 0 although the capture is still waiting.
        EXPECT_EQ(host()->fileLeftovers(), 1u);
        expectHandedOver(capture, filed->notePath, speech());
        // A further start finds nothing left to do.
        const auto note = readFile(vault_ / filed->notePath);
        EXPECT_EQ(host()->fileLeftovers(), 0u);
        // Identical text shows that the extra start did not append the transcript a second time.
        EXPECT_EQ(readFile(vault_ / filed->notePath), note);
    }
}

TEST_F(VoiceNotes, AStoreThatCannotTakeTheVoiceNoteLeavesItInTheInboxForALaterStart) {
    // A file where the recordings folder belongs: no recording can be made.
    testing::writeFile(vault_ / "Recordings", "in the way\n");
    const auto capture = stage(speech());
    const auto outcome = host()->file(capture.id);
    EXPECT_EQ(outcome.kind, ShareHost::Outcome::Kind::keptInInbox);
    EXPECT_TRUE(outcome.problem && !outcome.problem->empty());
    // The note is filed even though the outcome is keptInInbox; only the voice note has to wait.
    ASSERT_TRUE(outcome.filed);
    const auto notePath = outcome.filed->notePath;
    EXPECT_EQ(occurrences(readFile(vault_ / notePath), capture.typedText), 1u);
    ASSERT_TRUE(inInbox(capture));
    EXPECT_EQ(readFile(inbox_->directory(capture.id) / "context.aac"), readFile(speech()));
    // Starts while the store still fails keep it too.
    EXPECT_EQ(host()->fileLeftovers(), 0u);
    EXPECT_EQ(readFile(inbox_->directory(capture.id) / "context.aac"), readFile(speech()));

    fs::remove(vault_ / "Recordings");
    // With the obstacle gone the same capture is finished into the note filed earlier, which is
    // why notePath from the first attempt is still the one to check.
    EXPECT_EQ(host()->fileLeftovers(), 1u);
    expectHandedOver(capture, notePath, speech());
}

// Transcription that gives up keeps the recording with its audio and its reason, and the note
// as filed; the capture has then been handed over and goes.
TEST_F(VoiceNotes, ATranscriptionThatFailsKeepsTheRecordingAndTheNote) {
    struct Case {
        const char* name;
        // Holds a function, not a path, so the clip is looked up when the case runs.
        std::function<fs::path()> voiceNote;
        std::optional<fs::path> model;  // a model folder in place of the device's
        std::string error;
    };
    const Case cases[] = {
        {"nothing is said", &VoiceNotes::silence, std::nullopt, "No speech was detected in the recording."},
        {"no speech model", &VoiceNotes::speech, home_ / "no-model",
         "Apple's on-device Speech Transcriber is not available on this device."},
    };
    // Both cases share one vault, which holds two recordings after the second pass. The checks
    // therefore find the recording by the capture's id and do not use expectHandedOver.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = stage(c.voiceNote());
        auto share = host();
        // Has to be set before file(), which runs the transcription. Without a model folder the
        // host keeps its own transcriber.
        if (c.model) share->setTranscriber(OnDeviceSpeechTranscriber(platform::SpeechModel{*c.model}));
        const auto outcome = share->file(capture.id);
        // The kind tells how the hand-over went and the memo's status how the transcription went,
        // so filed and failed belong together here.
        ASSERT_EQ(outcome.kind, ShareHost::Outcome::Kind::filed);
        ASSERT_TRUE(outcome.recording);
        EXPECT_EQ(outcome.recording->memo.status, VoiceMemo::Status::failed);
        EXPECT_EQ(outcome.recording->memo.error, c.error);
        // Looks the recording up in a newly opened vault, so the failure must have been stored and
        // not just returned in the outcome.
        const auto stored = VaultSession::open(vault_)->recordings()->memoSession(capture.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->memo.status, VoiceMemo::Status::failed);
        EXPECT_EQ(readFile(stored->audioURL), readFile(c.voiceNote()));
        const auto note = readFile(vault_ / outcome.filed->notePath);
        EXPECT_TRUE(note.starts_with("---\nsource_recording: ")) << note;
        // The note ends with the typed remark, so neither a transcript nor the error text was
        // added after it.
        EXPECT_TRUE(note.ends_with(capture.typedText + "\n")) << note;
        EXPECT_NE(readFile(stored->directoryURL / "transcribe.log").find("Z failed: " + c.error + "\n"),
                  std::string::npos);
        EXPECT_FALSE(inInbox(capture));
    }
}

}  // namespace
}  // namespace tovu
