/*
 * Checks what a session works out from its folder and its memo: the file locations, the note's
 * place in the vault, the recorded interval and the title. Locations are settled when the session
 * is built and then held as fields, so a changed memo needs a new session to get new ones. The
 * final test turns to spoken requests and checks the text shown for each state. Paths are compared
 * as plain values, and no test creates a file.
 */
#include "TovuCore/Recording/VoiceMemo.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Source = VoiceMemo::AudioTrack::Source;

VoiceMemo::AudioTrack track(Source source, std::string path) { return {source, "x", std::move(path), 0, {}, {}}; }

TEST(VoiceMemoSession, LocationsComeFromTheFolderAndTheRecord) {
    const fs::path folder = "/vault/Recordings/2026-01-01T10-00-00.000Z";
    struct Case {
        const char* what;
        std::optional<std::vector<VoiceMemo::AudioTrack>> tracks;
        fs::path systemAudio;
    };
    // The first system track in list order decides, so "first.aac" wins over "second.aac". Without
    // a system track the location is still given, as "system.aac" in the folder.
    const Case cases[] = {
        {"no tracks", std::nullopt, folder / "system.aac"},
        {"microphone only", std::vector{track(Source::microphone, "mic.aac")}, folder / "system.aac"},
        {"renamed system track", std::vector{track(Source::microphone, "mic.aac"), track(Source::system, "call.aac")},
         folder / "call.aac"},
        {"two system tracks", std::vector{track(Source::system, "first.aac"), track(Source::system, "second.aac")},
         folder / "first.aac"},
    };
    for (const Case& c : cases) {
        VoiceMemo memo;
        memo.audioTracks = c.tracks;
        // These names differ from the defaults, which shows that the locations come from the
        // record. The metadata file has no such field and is "transcript.json" for each case.
        memo.audioPath = "voice.aac";
        memo.markdownPath = "text.md";
        const VoiceMemoSession session(folder, memo);
        EXPECT_EQ(session.systemAudioURL, c.systemAudio) << c.what;
        EXPECT_EQ(session.directoryURL, folder);
        EXPECT_EQ(session.metadataURL, folder / "transcript.json");
        EXPECT_EQ(session.audioURL, folder / "voice.aac");
        EXPECT_EQ(session.markdownURL, folder / "text.md");
        EXPECT_FALSE(session.noteURL);
    }
}

TEST(VoiceMemoSession, TheNoteResolvesAgainstTheVaultRootAndNeverLeavesIt) {
    struct Case {
        fs::path folder;
        std::optional<fs::path> vaultRoot;
        std::string notePath;
        std::optional<fs::path> noteURL;
    };
    // Without a given root, the vault is taken from the folder: "/vault/Recordings/s" leads to
    // "/vault". A given root is used however deep the folder lies below it. Climbing is judged
    // over the whole path: "a/../../outside.md" enters a, returns to the root and then leaves it,
    // so it yields no location. Absolute and empty paths yield none either.
    const Case cases[] = {
        {"/vault/Recordings/s", std::nullopt, "Projects/Plan.md", fs::path("/vault/Projects/Plan.md")},
        {"/vault/Recordings/dictation/s", fs::path("/vault"), "Plan.md", fs::path("/vault/Plan.md")},
        {"/vault/Archive/Recordings/s", fs::path("/vault"), "Plan.md", fs::path("/vault/Plan.md")},
        {"/vault/Recordings/s", fs::path("/vault"), "../outside.md", std::nullopt},
        {"/vault/Recordings/s", fs::path("/vault"), "a/../../outside.md", std::nullopt},
        {"/vault/Recordings/s", fs::path("/vault"), "/etc/passwd", std::nullopt},
        {"/vault/Recordings/s", fs::path("/vault"), "", std::nullopt},
    };
    for (const Case& c : cases) {
        VoiceMemo memo;
        memo.notePath = c.notePath;
        EXPECT_EQ(VoiceMemoSession(c.folder, memo, c.vaultRoot).noteURL, c.noteURL) << c.notePath;
    }
}

TEST(VoiceMemoSession, LocationsDoNotFollowLaterChangesOfTheRecord) {
    VoiceMemo memo;
    // The memo is altered after construction, yet audioURL keeps the default "mic.aac" and noteURL
    // stays empty.
    VoiceMemoSession session("/v/Recordings/s", memo);
    session.memo.audioPath = "other.aac";
    session.memo.notePath = "Note.md";
    EXPECT_EQ(session.audioURL, fs::path("/v/Recordings/s/mic.aac"));
    EXPECT_FALSE(session.noteURL);
}

TEST(VoiceMemoSession, RecordedIntervalIsAtLeastAMinute) {
    const Date start = Date::fromUnix(1767225600);
    // A missing duration and one of 12 s are both raised to 60 s; 61.5 s is above the minimum and
    // keeps its fraction.
    for (const auto& [duration, length] :
         std::vector<std::pair<std::optional<double>, double>>{{std::nullopt, 60}, {12, 60}, {60, 60}, {61.5, 61.5}}) {
        VoiceMemo memo;
        memo.createdAt = start;
        memo.duration = duration;
        const auto interval = VoiceMemoSession("/v/R/s", memo).recordedInterval();
        EXPECT_EQ(interval.first, start);
        EXPECT_EQ(interval.second.secondsSince(start), length);
    }
}

TEST(VoiceMemoSession, TitleNamesTheKindAndTheStart) {
    // The title shows local time, so the zone is pinned: midnight UTC reads 01.00 in Berlin, and
    // on another machine the result could differ. The object is named so that it lives until the
    // test ends.
    const tovu::testing::PinnedTimeZone zone("Europe/Berlin");
    VoiceMemo memo;
    memo.createdAt = Date::fromUnix(1767225600);  // 2026-01-01 01:00 in Berlin
    memo.kind = VoiceMemo::Kind::note;
    EXPECT_EQ(VoiceMemoSession("/v/R/s", memo).title(), "Untitled");
    // With no stored kind, the microphone and system tracks together make this a meeting, so the
    // title follows the effective kind.
    memo.kind.reset();
    memo.audioTracks = std::vector{track(Source::microphone, "mic.aac"), track(Source::system, "system.aac")};
    EXPECT_EQ(VoiceMemoSession("/v/R/s", memo).title(), "Meeting 2026-01-01 at 01.00");
}

TEST(SpokenRequestNote, BodyFollowsTheStateAndTheAnswer) {
    using State = SpokenRequest::State;
    struct Case {
        std::optional<std::string> answer;
        State state;
        const char* body;
    };
    // The answer is used in the answered state alone, trimmed and closed with one newline. A blank
    // or missing answer in that state reads like waiting, and in the other states a given answer
    // is ignored.
    const Case cases[] = {
        {"  The answer.\n\n", State::answered, "The answer.\n"},
        {" \n\t", State::answered, "_Tovu is working on this…_\n"},
        {std::nullopt, State::answered, "_Tovu is working on this…_\n"},
        {"Ignored", State::waiting, "_Tovu is working on this…_\n"},
        {"Ignored", State::unanswered, "_Not answered yet. Open the chat below to try again._\n"},
        {std::nullopt, State::notSent, "_Not sent yet. Open the chat below to send it._\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(SpokenRequestNote::body(c.answer, c.state), c.body);
    // A state must survive the trip through its raw value, as that is the form a record stores.
    for (const State state : {State::waiting, State::answered, State::unanswered, State::notSent}) {
        EXPECT_EQ(SpokenRequest::stateFromRawValue(SpokenRequest::rawValue(state)), state);
    }
    EXPECT_FALSE(SpokenRequest::routeFromRawValue("Note"));
}

}  // namespace
}  // namespace tovu
