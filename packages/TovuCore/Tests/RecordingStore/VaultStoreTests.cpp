/*
 * Checks the folders and records VaultStore keeps for recordings: how sessions are named and
 * created, changed step by step, looked up, slimmed, trashed and moved over from older folders.
 * The tests call the store and then compare the returned session with transcript.json and
 * transcript.md on disk, since the two are meant to agree after each change. Many cases hand the
 * store a session or path that was built by hand, nested too deep, reached through a link or
 * outside the vault, to pin down which folders it will act on. The longest test swaps the
 * recordings folder for a link while the store is working.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "RecordingStoreTesting.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/FolderSwapper.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
using Kind = VoiceMemo::Kind;
using Status = VoiceMemo::Status;
using Source = VoiceMemo::AudioTrack::Source;

// 2025-03-14T09:26:53.589Z
const Date storeStart = Date::fromUnix(1741944413.589);

using Vault = testing::RecordingVault;

// Runs the body and hands back the code of the VaultError it throws; other exceptions pass through
// to the test runner. If nothing is thrown, the test is marked as failed and a filler code is
// returned, because the function has to return something.
VaultStore::VaultErrorCode errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const VaultStore::VaultError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no VaultError";
    return VaultStore::VaultErrorCode::vaultUnavailable;
}

// One start time is used four times. The first memo gets the plain name and the second "-2"; "-3"
// is taken by the file, so the third gets "-4". The dictation goes into a subfolder, where the
// plain name is still free.
TEST(VaultStore, NewSessionsGetFoldersNamedByTheirUtcStartAndNeverShareOne) {
    Vault vault;
    fs::create_directories(vault.root() / "Recordings");
    writeFile(vault.root() / "Recordings/2025-03-14T09-26-53.589Z-3", "a file takes the name too");
    const auto first = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    const auto second = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(2), "");
    const auto third = vault.store->beginMemo(Kind::meeting, storeStart, testing::recordingID(3), "");
    const auto dictation = vault.store->beginMemo(Kind::dictation, storeStart, testing::recordingID(4), "Projects");
    // The colons of the time become hyphens in the name, and the milliseconds stay.
    EXPECT_EQ(first.directoryURL, vault.root() / "Recordings/2025-03-14T09-26-53.589Z");
    EXPECT_EQ(second.directoryURL, vault.root() / "Recordings/2025-03-14T09-26-53.589Z-2");
    EXPECT_EQ(third.directoryURL, vault.root() / "Recordings/2025-03-14T09-26-53.589Z-4");
    EXPECT_EQ(dictation.directoryURL, vault.root() / "Recordings/dictation/2025-03-14T09-26-53.589Z");
    for (const auto* session : {&first, &second, &third, &dictation}) {
        EXPECT_EQ(readFile(session->metadataURL), encodeVoiceMemo(session->memo));
        // The heading follows the kind, but only a meeting has its own; a dictation shares the
        // voice memo's.
        EXPECT_EQ(readFile(session->markdownURL), session == &third
                                                      ? "## Meeting Transcript\n\nRecording in progress…\n"
                                                      : "## Voice Memo Transcript\n\nRecording in progress…\n");
    }
}

// Runs each kind of recording through beginMemo and checks the fields that depend on the kind
// against those that do not.
TEST(VaultStore, NewRecordsCarryTheirKindsTracksAndFolder) {
    Vault vault;
    struct Case {
        Kind kind;
        const char* browsing;
        std::size_t tracks;
        std::optional<std::string> noteFolder;
    };
    // The browsed folder is recorded only for voice memos, and an empty one is stored as no value
    // rather than as an empty string. Meetings have a second track for the system's sound.
    const Case cases[] = {
        {Kind::voiceMemo, "Projects/Ideas", 1, "Projects/Ideas"},
        {Kind::voiceMemo, "", 1, std::nullopt},
        {Kind::meeting, "Projects", 2, std::nullopt},
        {Kind::dictation, "Projects", 1, std::nullopt},
    };
    int n = 10;
    for (const Case& c : cases) {
        // The counter goes up before use, so the ids run from 11 to 14, and the check on memo.id
        // below sees the same value.
        const auto session = vault.store->beginMemo(c.kind, storeStart, testing::recordingID(++n), c.browsing);
        const VoiceMemo& memo = session.memo;
        EXPECT_EQ(memo.schemaVersion, 1);
        EXPECT_EQ(memo.id, testing::recordingID(n));
        EXPECT_EQ(memo.kind, c.kind);
        EXPECT_EQ(memo.status, Status::recording);
        EXPECT_EQ(memo.audioPath, "mic.aac");
        EXPECT_EQ(memo.markdownPath, "transcript.md");
        EXPECT_EQ(memo.noteFolder, c.noteFolder);
        // This stops the test on a wrong count, before front() and back() are read. The order
        // matters too: microphone first, system second.
        ASSERT_EQ(memo.audioTracks->size(), c.tracks);
        EXPECT_EQ(memo.audioTracks->front(), (VoiceMemo::AudioTrack{Source::microphone, "me", "mic.aac", 0, {}, {}}));
        if (c.tracks == 2) {
            EXPECT_EQ(memo.audioTracks->back(),
                      (VoiceMemo::AudioTrack{Source::system, "them", "system.aac", 0, {}, {}}));
        }
    }
}

// Takes one session through its life and checks after each step both what changed and what had to
// stay.
TEST(VaultStore, LifecycleStepsChangeOnlyTheirFields) {
    Vault vault;
    auto session = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    session = vault.store->fail(session, "Disk full");
    EXPECT_EQ(session.memo.error, "Disk full");

    MeetingEvent meeting;
    meeting.title = "Sync";
    // The end lies 65 seconds after the start but the duration passed is 65.5, and the record
    // keeps 65.5: the argument counts, not the difference of the times. The step also clears the
    // error left by fail.
    session = vault.store->markTranscribing(session, storeStart.addingSeconds(65), 65.5, std::nullopt, meeting);
    EXPECT_EQ(session.memo.status, Status::transcribing);
    EXPECT_FALSE(session.memo.error);
    EXPECT_EQ(session.memo.duration, 65.5);
    EXPECT_EQ(session.memo.audioTracks->size(), 1u);
    EXPECT_EQ(session.memo.calendarEvent, meeting);
    // Passing no event means no news, so the event stored before stays.
    session = vault.store->markTranscribing(session, storeStart.addingSeconds(66), 66, std::nullopt, std::nullopt);
    EXPECT_EQ(session.memo.calendarEvent, meeting);

    // Labels are set straight on the memo in hand. The stray blanks and the second speaker are
    // there to show what becomes of them further down.
    session.memo.speakerLabels = SpeakerLabels{{"me", "  Ann "}, {"speaker-2", "Bob"}};
    session =
        vault.store->complete(session, "  Hello there.\n", "pocketsphinx", std::string("en-us"),
                              std::vector<VoiceMemo::TranscriptSegment>{{"me", 0, 900, "Hello there."}}, std::nullopt);
    EXPECT_EQ(session.memo.status, Status::completed);
    EXPECT_EQ(session.memo.transcript, "Hello there.");
    // The transcript is stored without the surrounding blanks and line breaks; the file adds its
    // own heading and ends with an empty line.
    EXPECT_EQ(readFile(session.markdownURL), "## Voice Memo Transcript\n\nHello there.\n\n");
    EXPECT_EQ(vault.store->transcription(session), "## Voice Memo Transcript\n\nHello there.\n\n");

    session = vault.store->fail(session, "Later failure");
    // A failure after completion changes the status but keeps the text that was already there.
    EXPECT_EQ(session.memo.transcript, "Hello there.");
    EXPECT_EQ(session.memo.status, Status::failed);

    session = vault.store->requeueTranscription(session);
    EXPECT_EQ(session.memo.status, Status::transcribing);
    // Requeuing clears what a transcription run produced: text, segments, engine and error. What
    // came from elsewhere, the labels and the calendar event, stays.
    EXPECT_FALSE(session.memo.transcript || session.memo.segments || session.memo.error ||
                 session.memo.transcriptionEngine);
    // "  Ann " has been trimmed. "speaker-2" is gone, while "me", the id of the microphone track,
    // remains.
    EXPECT_EQ(session.memo.speakerLabels, (SpeakerLabels{{"me", "Ann"}}));
    EXPECT_EQ(session.memo.calendarEvent, meeting);
    EXPECT_EQ(readFile(session.metadataURL), encodeVoiceMemo(session.memo));

    const std::vector<VoiceMemo::AudioTrack> tracks{{Source::microphone, "me", "mic.aac", 0, {}, {}},
                                                    {Source::system, "them", "call.aac", 40, {}, {}}};
    session = vault.store->updateAudioTracks(session, tracks);
    // The address of the system audio follows the track's own path, here call.aac, and not the
    // default system.aac.
    EXPECT_EQ(session.systemAudioURL, session.directoryURL / "call.aac");

    // transcription reads the file, not the transcript in the record, so a missing file makes the
    // session invalid for it.
    fs::remove(session.markdownURL);
    EXPECT_EQ(errorOf([&] { vault.store->transcription(session); }), VaultStore::VaultErrorCode::invalidSession);
}

// Two entries must stand in the log in the order they were written, each on a line of its own.
TEST(VaultStore, TheLogOnlyEverGrows) {
    Vault vault;
    const auto session = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    vault.store->appendTranscribeLog("started", session);
    vault.store->appendTranscribeLog("finished", session);
    const std::string log = readFile(session.directoryURL / "transcribe.log");
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_NE(log.find("Z started\n"), std::string::npos);
    EXPECT_TRUE(log.ends_with("Z finished\n"));
    // Only the width of the time stamp is checked, not its value: twice 21 characters, plus 8 and
    // 9 for the messages with their line ends, makes 59.
    EXPECT_EQ(log.size(), 2 * std::string("2025-03-14T09:27:40Z ").size() + std::string("started\nfinished\n").size());
    // A session that points outside the vault gets no log, and nothing is thrown.
    VoiceMemoSession outside(vault.folder.path().parent_path() / "elsewhere", session.memo);
    vault.store->appendTranscribeLog("lost", outside);
    EXPECT_FALSE(fs::exists(outside.directoryURL));
}

// Paths are judged by their text alone: none of the recording folders named here has to exist for
// the answer.
TEST(VaultStore, ResolvableFoldersAndRelativePaths) {
    Vault standard;
    EXPECT_EQ(standard.store->resolvableMemoDirectories().size(), 6u);
    VaultLayout lower;
    lower.recordings = "recordings";
    Vault lowerVault(lower);
    // The layout's own folder now has the same name as the lower-case legacy one, so the list is
    // shorter, 4 folders instead of 6.
    EXPECT_EQ(lowerVault.store->resolvableMemoDirectories().size(), 4u);

    const fs::path folder = standard.root() / "Recordings/2025-03-14T09-26-53.589Z";
    // Blanks and slashes around a path are dropped, and exactly one name must follow a known
    // recordings folder. That refuses "Recordings/a/b" as too deep and "Recordings/../Notes" as
    // leading out. A tab in front is trimmed, but a control character inside the name is refused.
    const std::pair<const char*, std::optional<fs::path>> cases[] = {
        {" /Recordings/2025-03-14T09-26-53.589Z/", folder},
        {"Recordings/2025-03-14T09-26-53.589Z", folder},
        {"\tdictation_recordings/dictation/x", standard.root() / "dictation_recordings/dictation/x"},
        {"recordings/x", standard.root() / "recordings/x"},
        {"", std::nullopt},
        {"///", std::nullopt},
        {"Recordings/a/b", std::nullopt},
        {"Notes/x", std::nullopt},
        {"Recordings/../Notes", std::nullopt},
        {"Recordings/line\nbreak", std::nullopt},
        {"Recordings/tab\tinside", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(standard.store->resolvedMemoDirectory(path), expected) << path;

    VoiceMemoSession nested(standard.root() / "Recordings/a/b", VoiceMemo{});
    // The message is compared as well as the type, so the error is caught here by hand instead of
    // through errorOf.
    try {
        standard.store->validatedDirectory(nested);
        ADD_FAILURE();
    } catch (const VaultStore::VaultError& error) {
        EXPECT_STREQ(error.what(), ("The voice memo at " + (standard.root() / "Recordings/a/b").string() +
                                    " is missing valid metadata.")
                                       .c_str());
    }
    // A session in the lower-case folder is accepted although this vault's layout writes to
    // "Recordings".
    VoiceMemoSession legacy(standard.root() / "recordings/x", VoiceMemo{});
    EXPECT_EQ(standard.store->validatedDirectory(legacy), standard.root() / "recordings/x");
}

// memoSession takes either a path relative to the vault or a recording id. Whatever it cannot
// accept comes back as no session instead of an exception.
TEST(VaultStore, LookupsReadOnlyWhatIsSafeAndCountTheirReads) {
    Vault vault;
    const auto session = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    const std::string name = session.directoryURL.filename().string();
    // Beginning a memo writes its record without counting as a read, so the counter starts from
    // zero here.
    EXPECT_EQ(vault.store->metadataReads(), 0);
    const auto found = vault.store->memoSession("Recordings/" + name);
    ASSERT_TRUE(found);
    EXPECT_EQ(encodeVoiceMemo(found->memo), encodeVoiceMemo(session.memo));
    // The record keeps whole seconds; the folder name keeps the milliseconds.
    EXPECT_EQ(found->memo.createdAt, Date::fromUnix(1741944413));
    EXPECT_EQ(vault.store->metadataReads(), 1);
    EXPECT_EQ(vault.store->memoSession(testing::recordingID(1))->directoryURL, session.directoryURL);

    // Kind note, an unsafe record, a missing record: no session.
    VoiceMemo note = session.memo;
    note.id = testing::recordingID(2);
    note.kind = Kind::note;
    writeFile(vault.root() / "Recordings/note/transcript.json", encodeVoiceMemo(note));
    std::string unsafe = readFile(session.metadataURL);
    // Replaces the nine characters of the quoted name, so the JSON stays valid and only the file
    // path now leads out of the recording's folder.
    unsafe.replace(unsafe.find("\"mic.aac\""), 9, "\"../x\"");
    writeFile(vault.root() / "Recordings/unsafe/transcript.json", unsafe);
    fs::create_directories(vault.root() / "Recordings/empty");
    for (const char* path : {"Recordings/note", "Recordings/unsafe", "Recordings/empty"}) {
        EXPECT_FALSE(vault.store->memoSession(path)) << path;
    }
    EXPECT_FALSE(vault.store->memoSession(testing::recordingID(2)));

    // The lower-case legacy folder as a link to the real one is not followed.
    fs::create_directory_symlink(vault.root() / "Recordings", vault.root() / "recordings");
    EXPECT_FALSE(vault.store->memoSession("recordings/" + name));
    // By its text this path is allowed, as "recordings/x" is in the test before. The refusal comes
    // when the folder is opened and found to be a link, hence a FileError and not a VaultError.
    VoiceMemoSession throughLink(vault.root() / "recordings" / name, session.memo);
    EXPECT_THROW(vault.store->fail(throughLink, "x"), platform::FileError);
    // Read through the real folder, the record still says recording, so the refused call wrote
    // nothing.
    EXPECT_EQ(decodeVoiceMemo(readFile(session.metadataURL))->status, Status::recording);
}

// The sizes differ, 100 bytes recorded and 40 derived, so a total that counted the wrong file
// would show.
TEST(VaultStore, DerivedAudioIsMeasuredAndDiscarded) {
    Vault vault;
    auto session = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    writeFile(session.directoryURL / "mic.aac", std::string(100, 'm'));
    writeFile(session.directoryURL / "mic-cleaned.aac", std::string(40, 'c'));
    // The system track names its own recording as its derived file, and no such file was written
    // here. It must add nothing to the total, yet its derived fields are cleared like the other
    // track's.
    session = vault.store->updateAudioTracks(
        session, {{Source::microphone, "me", "mic.aac", 0, std::string("mic-cleaned.aac"), 1},
                  {Source::system, "them", "system.aac", 0, std::string("system.aac"), 1}});
    EXPECT_EQ(vault.store->derivedAudioBytes(session), 40);
    const std::string before = readFile(session.metadataURL);
    const auto [slimmed, bytes] = vault.store->discardDerivedAudio(session);
    EXPECT_EQ(bytes, 40);
    EXPECT_FALSE(fs::exists(session.directoryURL / "mic-cleaned.aac"));
    // The original recording must outlive the cleaned copy.
    EXPECT_TRUE(fs::exists(session.directoryURL / "mic.aac"));
    for (const auto& track : *slimmed.memo.audioTracks) EXPECT_FALSE(track.derivedPath || track.derivedVersion);
    EXPECT_NE(readFile(session.metadataURL), before);
    // Nothing derived left: the record is not written again.
    const auto writtenAt = fs::last_write_time(session.metadataURL);
    // The time is set back by an hour, so a rewrite would show even where the file system's clock
    // is too coarse to tell two quick writes apart.
    fs::last_write_time(session.metadataURL, writtenAt - std::chrono::hours(1));
    // The slimmed session goes in here; the one held from before still lists the derived files.
    const auto [same, none] = vault.store->discardDerivedAudio(slimmed);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(fs::last_write_time(session.metadataURL), writtenAt - std::chrono::hours(1));
    EXPECT_EQ(vault.store->derivedAudioBytes(same), 0);
}

// Trashing moves a whole folder, so the folder has to be a direct child of a recordings folder
// before anything happens to it.
TEST(VaultStore, TrashingRefusesFoldersOutsideTheRecordings) {
    Vault vault;
    const auto session = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "");
    VoiceMemoSession nested(vault.root() / "Recordings/a/b", session.memo);
    fs::create_directories(nested.directoryURL);
    // The nested folder exists, so the refusal is due to its depth and not to its absence.
    EXPECT_EQ(errorOf([&] { vault.store->trashRecording(nested); }), VaultStore::VaultErrorCode::invalidSession);
    EXPECT_TRUE(fs::exists(nested.directoryURL));
    const auto trashed = vault.store->trashRecording(session);
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(fs::exists(session.directoryURL));
    // The returned path is where the recording now lies, with its record inside.
    EXPECT_TRUE(fs::exists(*trashed / "transcript.json"));
    // A recording that is already gone gives an empty result, not an error.
    EXPECT_FALSE(vault.store->trashRecording(session));
}

// The recordings folder swapped for a link to a folder outside that holds the same names, at
// least 10,000 times and all through 150 rounds in which sessions are trashed and note
// recordings are put into the folder and trashed by the listing: nothing outside is touched,
// and what was trashed came from the vault.
TEST(VaultStore, TrashingLeavesTheOutsideAloneWhileTheRecordingsFolderIsSwappedForALink) {
    // The store's threat here is a race: a folder checked by name may be a link by the time it is
    // used. No single call has to succeed during the swapping; what counts is what happened to the
    // outside folder.
    Vault vault;
    TemporaryDirectory outside;
    const fs::path recordings = vault.root() / "Recordings";
    const std::string base = "2025-03-14T09-26-53.589Z";
    // The names the store makes and trashes, so that a followed link would find them outside.
    for (const std::string suffix : {"", "-2", "-3", "-4", "-5"}) {
        writeFile(outside.path() / "Recordings" / (base + suffix) / "transcript.json", "canary");
    }
    // This memo takes the plain name and is trashed at once, which frees the name again. Its
    // record is kept for building sessions by hand in the rounds below.
    const VoiceMemo memo = vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(1), "").memo;
    ASSERT_TRUE(vault.store->trashRecording(VoiceMemoSession(recordings / base, memo)));
    VoiceMemo noteRecording = memo;
    noteRecording.kind = Kind::note;
    const std::string noteRecord = encodeVoiceMemo(noteRecording);
    // The outside copy is a genuine note record, not a canary, so a listing that followed the link
    // would find something it is willing to trash.
    writeFile(outside.path() / "Recordings/note/transcript.json", noteRecord);
    // The link waits inside the vault under a name of its own until the swapper exchanges it with
    // the recordings folder.
    fs::create_directory_symlink(outside.path() / "Recordings", vault.root() / "Swap");
    // Taken once the outside folder is complete, since any later difference counts as damage done
    // by the store.
    const auto before = testing::digestListing(outside.path());
    // The vault's own folder, held so that the test itself writes into it whatever its name is.
    const platform::FileDescriptor held(::open(recordings.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held);
    const auto putNoteRecording = [&] {
        // The folder may be left over from a round whose listing did not get to it, so finding it
        // there is no reason to stop.
        if (::mkdirat(held.get(), "note", 0755) != 0 && errno != EEXIST) return;
        const platform::FileDescriptor folder(
            ::openat(held.get(), "note", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // If the listing took the folder away in the meantime, this open fails, and the round goes
        // on without a fresh note recording.
        const platform::FileDescriptor file(
            ::openat(folder.get(), "transcript.json", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file) {
            EXPECT_EQ(file.writeAll(noteRecord), 0);
        }
    };

    // Exceptions are expected while the folder is swapped, as refusing is a proper answer there.
    // They are swallowed so that the remaining operations still run.
    const auto attempt = [](const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception&) {
        }
    };
    std::vector<fs::path> trashed;
    const auto round = [&] {
        attempt([&] {
            if (auto to = vault.store->trashRecording(
                    vault.store->beginMemo(Kind::voiceMemo, storeStart, testing::recordingID(2), ""))) {
                trashed.push_back(*to);
            }
        });
        attempt([&] {
            // This session always names the same path, whether or not anything is there. Its
            // counterpart outside holds a canary, so a followed link would have something to take.
            if (auto to = vault.store->trashRecording(VoiceMemoSession(recordings / base, memo))) {
                trashed.push_back(*to);
            }
        });
        putNoteRecording();
        // The listing is called for its side effect, trashing the note recording put there just
        // before; its result is not used.
        attempt([&] { vault.store->listMemos(); });
    };
    testing::FolderSwapper swapper(recordings, vault.root() / "Swap");
    for (int rounds = 0; rounds < 150; ++rounds) round();
    // The swapping has to end before the checks, so that "Recordings" stays the real folder for
    // what follows.
    swapper.stop();

    EXPECT_EQ(testing::digestListing(outside.path()), before);
    ASSERT_FALSE(fs::is_symlink(recordings));
    // With the folder in place, both trashes go through, from the vault.
    round();
    // The last round ran undisturbed, so its listing must have taken the note recording away.
    EXPECT_FALSE(fs::exists(recordings / "note"));
    ASSERT_FALSE(trashed.empty());
    // A session whose record could not be written while the folder was the link leaves its
    // folder empty; none of what went came from outside.
    for (const auto& item : trashed) {
        if (fs::exists(item / "transcript.json")) {
            EXPECT_NE(readFile(item / "transcript.json"), "canary") << item;
        }
    }
    // Compared again, because the undisturbed round also trashed things after the first
    // comparison.
    EXPECT_EQ(testing::digestListing(outside.path()), before);
}

// One older dictation has a free name and is moved; the other meets a folder of the same name, and
// then both copies keep their contents.
TEST(VaultStore, PrepareMovesLegacyDictationsUnlessTheNameIsTaken) {
    Vault vault;
    writeFile(vault.root() / "dictation_recordings/2024-01-01T00-00-00.000Z/transcript.json", "{}");
    writeFile(vault.root() / "dictation_recordings/2024-01-02T00-00-00.000Z/transcript.json", "old");
    writeFile(vault.root() / "Recordings/dictation/2024-01-02T00-00-00.000Z/transcript.json", "new");
    vault.store->prepare();
    EXPECT_TRUE(fs::exists(vault.root() / "Recordings/dictation/2024-01-01T00-00-00.000Z/transcript.json"));
    EXPECT_EQ(readFile(vault.root() / "Recordings/dictation/2024-01-02T00-00-00.000Z/transcript.json"), "new");
    EXPECT_EQ(readFile(vault.root() / "dictation_recordings/2024-01-02T00-00-00.000Z/transcript.json"), "old");
    // With the clashing folder out of the way, the legacy folder is empty, and the next prepare
    // removes it.
    fs::remove_all(vault.root() / "dictation_recordings/2024-01-02T00-00-00.000Z");
    vault.store->prepare();
    EXPECT_FALSE(fs::exists(vault.root() / "dictation_recordings"));
    // A further run with nothing left to move must go through without throwing.
    vault.store->prepare();
}

}  // namespace
}  // namespace tovu
