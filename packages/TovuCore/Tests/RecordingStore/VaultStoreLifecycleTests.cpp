/*
 * Drives one recording store through voice memo, meeting, dictation, take, shared recording and
 * spoken request in a single temporary vault. After each kind the notes and transcripts are
 * compared with golden files, and the front matter meant for each note is gathered in one JSON
 * object. At the end a Python script parses the notes' front matter with PyYAML and compares it
 * with that object. The steps of a kind build on each other, since each session call hands back
 * the state that the next one takes.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "RecordingStoreTesting.h"

#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using tovu::testing::readFile;
using tovu::testing::sourceRoot;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
using Kind = VoiceMemo::Kind;
using Json = nlohmann::json;

// The kinds begin a minute apart counted from here, at 0, 60, 120, 180, 240 and 300 seconds, and
// with ids 1 to 6, which keeps names and golden files the same from run to run.
const Date start = Date::fromUnix(1741944413.589);  // 2025-03-14T09:26:53.589Z

fs::path goldens() { return sourceRoot() / "testdata/recordings/lifecycle"; }

void expectGolden(const std::string& actual, const std::string& name) {
    testing::expectGoldenFile(actual, goldens() / name);
}

// The zone the meeting's times are written in, for the length of a test.
class ZoneForTest {
public:
    // The initializer reads the current zone before the body replaces it, so saved_ holds the zone
    // to go back to.
    explicit ZoneForTest(std::string_view zone) : saved_(platform::TimeZone::current().identifier()) {
        platform::TimeZone::setCurrent(zone);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the process do not
    // inherit the zone.
    ~ZoneForTest() { platform::TimeZone::setCurrent(saved_); }

private:
    std::string saved_;
};

// The keys "me" and "them" are those that updateSpeakerLabels later maps to names. The second line
// carries ": " and " #", which unquoted YAML would take for a mapping and a comment.
std::vector<VoiceMemo::TranscriptSegment> conversation() {
    return {{"me", 0, 2400, "Let us start with the budget."},
            {"them", 2600, 6100, "We spent: forty percent # so far."},
            {"me", 6300, 9000, "Then we stop hiring."}};
}

// A meeting whose details hold every character that YAML gives a meaning to.
MeetingEvent awkwardMeeting() {
    MeetingEvent event;
    event.eventIdentifier = "AB12:cd/34";
    // YAML 1.1 reads a bare yes as the boolean true, so this value comes back as text only if it
    // is quoted.
    event.calendarTitle = "yes";
    event.title = "Q3: \"plan\" #1 - it's {big} & [soon]";
    // Unquoted, the leading "- " would open a list and the ": " a mapping.
    event.location = "- Room 4, floor: 2";
    event.url = "https://meet.example/abc?x=1#top";
    event.startedAt = Date::fromUnix(1741944000);  // 09:20Z
    event.endedAt = Date::fromUnix(1741947600);    // 10:20Z
    event.invitees = {{"Ana: lead", "ana@example.com"},
                      {std::nullopt, "x@example.org"},
                      {"@Jon", std::nullopt},
                      {"Björn 'B' #2", std::nullopt}};
    event.capturedAt = event.startedAt;
    return event;
}

// Each recording kind from its first step to its last, as the app drives the store; every file
// the store writes is compared with its golden copy and every note's front matter is read by
// PyYAML, which must find exactly the values meant.
TEST(VaultStoreLifecycle, EachKindWritesItsGoldenNotesWithFrontMatterThatYamlReads) {
    // Needs a name to live until the test ends. Paris is one hour ahead of UTC on this date, so
    // the meeting's 09:20Z is expected as 10:20+01:00.
    const ZoneForTest zone("Europe/Paris");
    testing::RecordingVault vault;
    const fs::path root = vault.root();
    auto& store = *vault.store;
    Json expected = Json::object();  // note file -> the front matter PyYAML must read
    const auto source = [&](const VoiceMemoSession& session) {
        return MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, root);
    };

    // A voice memo.
    auto memo = store.beginMemo(Kind::voiceMemo, start, testing::recordingID(1), "");
    memo = store.markTranscribing(memo, start.addingSeconds(9), 9, std::nullopt, std::nullopt);
    memo =
        store.complete(memo, "Buy milk. Call Ann about the plan.", "pocketsphinx", "en-us", std::nullopt, std::nullopt);
    // Stops the test before the empty optional would be dereferenced in the lines below.
    ASSERT_TRUE(memo.memo.notePath);
    expectGolden(readFile(root / *memo.memo.notePath), "voice-memo.note.md");
    expectGolden(readFile(memo.markdownURL), "voice-memo.transcript.md");
    // The script reports surplus keys as well as missing ones, so this list has to be complete: a
    // voice memo's note carries these two properties and no other.
    expected[*memo.memo.notePath] = {{"source_recording", source(memo)}, {"type", "voice-memo"}};

    // A meeting with its calendar event, two speakers and a summary.
    auto meeting = store.beginMemo(Kind::meeting, start.addingSeconds(60), testing::recordingID(2), "");
    meeting = store.markTranscribing(meeting, start.addingSeconds(69), 9, std::nullopt, awkwardMeeting());
    // Returns an outcome and not a session, so `meeting` keeps the state it got from
    // markTranscribing.
    EXPECT_EQ(store.setMeetingProperties(awkwardMeeting(), meeting, true).kind,
              VaultStore::MeetingPropertiesOutcomeKind::written);
    meeting = store.complete(meeting, "Let us start.", "pocketsphinx", "en-us", conversation(), std::nullopt);
    // The labels arrive after the transcript, so the golden files show the meeting with its
    // speakers already renamed. "Ana: lead" brings a colon into a speaker's name too.
    meeting = store.updateSpeakerLabels(meeting, {{"me", "Jon"}, {"them", "Ana: lead"}}, std::nullopt);
    meeting = store.appendMeetingSummary(meeting, {"## Decisions\n- Stop hiring", "provider", "model", start}).session;
    ASSERT_TRUE(meeting.memo.notePath);
    expectGolden(readFile(root / *meeting.memo.notePath), "meeting.note.md");
    expectGolden(readFile(meeting.markdownURL), "meeting.transcript.md");
    expected[*meeting.memo.notePath] = {
        {"source_recording", source(meeting)},
        {"type", "meeting"},
        {"meeting", "Q3: \"plan\" #1 - it's {big} & [soon]"},
        // Written to the minute in the device's zone; YAML 1.1 knows no timestamp without seconds,
        // so PyYAML keeps the text as written.
        {"meeting_start", "2025-03-14T10:20+01:00"},
        {"meeting_end", "2025-03-14T11:20+01:00"},
        {"calendar", "yes"},
        {"location", "- Room 4, floor: 2"},
        {"meeting_url", "https://meet.example/abc?x=1#top"},
        {"invitees", Json::array({"Ana: lead <ana@example.com>", "x@example.org", "@Jon", "Björn 'B' #2"})},
        {"calendar_event_id", "AB12:cd/34"}};

    // A dictation: a transcript and no note.
    auto dictation = store.beginMemo(Kind::dictation, start.addingSeconds(120), testing::recordingID(3), "");
    dictation = store.complete(dictation, "Dear team, the plan holds.", "pocketsphinx", std::nullopt, std::nullopt,
                               std::nullopt);
    // With no note there is no front matter to check, which is why a dictation adds nothing to
    // `expected`.
    EXPECT_FALSE(dictation.memo.notePath);
    expectGolden(readFile(dictation.markdownURL), "dictation.transcript.md");

    // A take into a note that already has front matter: the note's own properties stay.
    writeFile(root / "Journal.md", "---\ntitle: \"Journal: March\"\ntags: [daily]\n---\nMorning pages\n");
    const auto take = store.beginTake("Journal.md", start.addingSeconds(180), testing::recordingID(4));
    ASSERT_TRUE(store.insertTake(take, ""));
    ASSERT_TRUE(store.completeTake(take, "Walked the dog.", "Dog walk"));
    expectGolden(readFile(root / "Journal.md"), "take.note.md");
    // Just the note's own two keys: a source_recording or type added by the take would be reported
    // as unexpected.
    expected["Journal.md"] = {{"title", "Journal: March"}, {"tags", Json::array({"daily"})}};

    // A shared recording filed beside a captured link.
    writeFile(root / "Capture.md", "---\nurl: \"https://example.com/a?b=c\"\n---\nA shared link\n");
    TemporaryDirectory outside;
    writeFile(outside.path() / "context.aac", "AUDIO");
    // The audio lies in a second temporary folder, so the store has to take in a file from beyond
    // the vault.
    auto shared = store.adoptSharedRecording(outside.path() / "context.aac", 4.0, "Capture.md",
                                             start.addingSeconds(240), testing::recordingID(5));
    shared = store.complete(shared, "Worth reading before Friday.", "pocketsphinx", std::nullopt, std::nullopt,
                            std::nullopt);
    ASSERT_TRUE(store.appendSharedContext(shared));
    expectGolden(readFile(root / "Capture.md"), "shared-context.note.md");
    expectGolden(readFile(shared.markdownURL), "shared-context.transcript.md");
    // Unlike the take, the shared recording adds source_recording to the note, while the url that
    // was there must survive.
    expected["Capture.md"] = {{"source_recording", source(shared)}, {"url", "https://example.com/a?b=c"}};

    // A spoken request answered in a chat.
    auto request = store.beginMemo(Kind::voiceMemo, start.addingSeconds(300), testing::recordingID(6), "");
    // The request is marked before its transcript is completed; the route, the chat link and the
    // answer follow once the words are there.
    request = store.setSpokenRequest(true, request);
    request =
        store.complete(request, "Draft an email to Ann.", "pocketsphinx", std::nullopt, std::nullopt, std::nullopt);
    request = store.routeSpokenRequest(SpokenRequest::Route::note, request);
    request = store.linkChat("Chats/Ask: plan #1.md", request);
    ASSERT_TRUE(request.memo.notePath);
    // This call takes the note and not the session, so the note is looked up by its path after the
    // earlier steps have written it.
    ASSERT_TRUE(store.writeSpokenRequestOutcome(SpokenRequest::State::answered, "Dear Ann,\n\nThe plan holds.",
                                                *vault.notes->noteAtRelativePath(*request.memo.notePath)));
    expectGolden(readFile(root / *request.memo.notePath), "spoken-request.note.md");
    expectGolden(readFile(request.markdownURL), "spoken-request.transcript.md");
    expected[*request.memo.notePath] = {
        {"source_recording", source(request)}, {"type", "voice-memo"}, {"source_chat", "Chats/Ask: plan #1.md"}};

    // Kept apart from the vault, so the script and its input never lie among the notes.
    TemporaryDirectory check;
    writeFile(check / "expected.json", expected.dump());
    // The search for the closing line starts at index 3, the line break of the opening "---", so
    // an empty block "---\n---\n" is found too and yields no text. Types are compared besides
    // values because Python holds True equal to 1. Problems are collected, so one run names every
    // bad note.
    const std::string script = R"(
import json, os, sys, yaml
root, expected = sys.argv[1], json.load(open(sys.argv[2]))
problems = []
for note, want in expected.items():
    text = open(os.path.join(root, note), encoding="utf-8").read()
    if not text.startswith("---\n"):
        problems.append(note + ": no front matter"); continue
    block = text[4:text.index("\n---\n", 3) + 1]
    try:
        got = yaml.safe_load(block)
    except yaml.YAMLError as error:
        problems.append(note + ": " + str(error).replace("\n", " ")); continue
    for key, value in want.items():
        have = got.get(key) if isinstance(got, dict) else None
        if have != value or type(have) is not type(value):
            problems.append(f"{note}: {key} is {have!r}, not {value!r}")
    extra = set(got) - set(want)
    if extra: problems.append(f"{note}: unexpected keys {sorted(extra)}")
print("\n".join(problems) if problems else "clean")
)";
    writeFile(check / "check.py", script);
    // The quotes keep each path one shell argument, and 2>&1 brings a Python traceback, such as
    // that of a missing yaml module, into the message below.
    const auto result = testing::runCommand("python3 '" + (check / "check.py").string() + "' '" + root.string() +
                                            "' '" + (check / "expected.json").string() + "' 2>&1");
    ASSERT_TRUE(result.succeeded) << result.output;
    // The script exits with success even when it found problems, so this comparison gives the
    // verdict and prints the list of them.
    EXPECT_EQ(result.output, "clean\n");
}

}  // namespace
}  // namespace tovu
