/*
 * Checks the JSON form of a memo record in both directions: fixtures decode to known values,
 * encoding yields one fixed text, and a record that breaks a rule is refused as a whole. The two
 * directions fail differently, decoding with an empty result and encoding with a
 * VoiceMemoCodingError. The "full" fixture supplies the values to read and the base that the table
 * of broken records alters one member at a time, while "nokind" stands for a record without a
 * stored kind. The last test leaves JSON aside and checks where a track is read from and captured
 * to.
 */
#include "TovuCore/Recording/VoiceMemo.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::sourceRoot;
using Json = nlohmann::json;
namespace fs = std::filesystem;

fs::path fixtures() { return sourceRoot() / "testdata/recordings/records"; }

// Compares with the golden file; TOVU_WRITE_GOLDEN=1 writes it instead (then read it!).
void expectGolden(const std::string& actual, const fs::path& golden) {
    // The variable counts when it is set at all, so a value of 0 writes the file too. The
    // temporary stream closes at the end of its statement; readFile below therefore sees the
    // complete text.
    if (std::getenv("TOVU_WRITE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, readFile(golden)) << golden;
}

// Turns an empty result into an exception, so a record that does not decode ends the test here and
// no caller dereferences an empty optional.
VoiceMemo decoded(std::string_view text) {
    auto memo = decodeVoiceMemo(text);
    if (!memo) throw std::runtime_error("the record did not decode");
    return *memo;
}

TEST(VoiceMemoCoding, FixturesReadAndRewriteToTheirGoldenFiles) {
    for (const char* name : {"full", "nokind"}) {
        SCOPED_TRACE(name);
        const VoiceMemo memo = decoded(readFile(fixtures() / (std::string(name) + ".json")));
        const std::string written = encodeVoiceMemo(memo);
        expectGolden(written, fixtures() / (std::string(name) + ".golden.json"));
        // Written once, the record is stable: reading and writing again changes nothing.
        EXPECT_EQ(encodeVoiceMemo(decoded(written)), written);
        EXPECT_EQ(decoded(written), decoded(encodeVoiceMemo(decoded(written))));
    }
}

TEST(VoiceMemoCoding, FullFixtureKeepsEveryField) {
    const VoiceMemo memo = decoded(readFile(fixtures() / "full.json"));
    EXPECT_EQ(memo.id.uuidString(), "6F1C2A4E-9B7D-4C3A-8E21-0D5F6A7B8C9D");
    EXPECT_EQ(memo.createdAt.unixSeconds(), 1772612130.0);  // 08:15:30Z
    EXPECT_EQ(memo.kind, VoiceMemo::Kind::meeting);
    EXPECT_EQ(memo.duration, 1770.5);
    // This has to be an ASSERT, as the next line dereferences the optional. The same goes for the
    // track count and the calendar event further down.
    ASSERT_TRUE(memo.segments);
    EXPECT_EQ(memo.segments->at(1), (VoiceMemo::TranscriptSegment{"them", 1300, 2500, "Let us start."}));
    EXPECT_EQ(memo.speakerLabels->at("B"), "Björn");
    // The vectors are compared exactly, so decimal text in the record must come back as the very
    // same floats, 0.1f included.
    EXPECT_EQ(memo.speakerVoiceprints->at("me").values(), (std::vector<float>{0.25f, -1.5f, 3.0e-5f, 0.1f}));
    // A voiceprint without values is still an entry: at() would throw if decoding had dropped it.
    EXPECT_TRUE(memo.speakerVoiceprints->at("them").values().empty());
    EXPECT_TRUE(memo.speakerRecognition->wasRecognized("me"));
    EXPECT_EQ(memo.speakerRecognition->rejected.at("them").size(), 2u);
    EXPECT_EQ(memo.summary->generatedAt.unixSeconds(), 1772619600.0);  // 10:20:00Z
    ASSERT_EQ(memo.audioTracks->size(), 2u);
    EXPECT_EQ(memo.audioTracks->at(0).derivedPath, "mic-cleaned.aac");
    EXPECT_EQ(memo.audioTracks->at(1).startOffsetMilliseconds, 120);
    ASSERT_TRUE(memo.calendarEvent);
    EXPECT_EQ(memo.calendarEvent->invitees.size(), 3u);
    EXPECT_EQ(memo.calendarEvent->writtenToNote, false);
    EXPECT_FALSE(memo.calendarEvent->isWrittenToNote());
    EXPECT_EQ(memo.request,
              (SpokenRequest{SpokenRequest::State::answered, "Chats/Ask.md", SpokenRequest::Route::note}));
    EXPECT_EQ(memo.origin, VoiceMemo::Origin::take);
    EXPECT_EQ(memo.noteFolder, "Meetings");
    EXPECT_TRUE(memo.isSpokenRequest());

    const VoiceMemo bare = decoded(readFile(fixtures() / "nokind.json"));
    // The stored kind stays absent after decoding. The meeting is worked out by effectiveKind() on
    // demand and is not filled into the record.
    EXPECT_FALSE(bare.kind);
    EXPECT_EQ(bare.effectiveKind(), VoiceMemo::Kind::meeting);
    EXPECT_FALSE(bare.notePath);
    EXPECT_FALSE(bare.isSpokenRequest());
    EXPECT_EQ(bare.audioTracks->at(0).startOffsetMilliseconds, 0);
}

// The written text is examined by a Python script because nlohmann's Json keeps objects in sorted
// order, so parsing it back here would hide the order in which the keys were written.
TEST(VoiceMemoCoding, WrittenFormHasSortedKeysNoNullsUpperCaseIdsAndWholeSecondDates) {
    tovu::testing::TemporaryDirectory folder;
    const std::string written = encodeVoiceMemo(decoded(readFile(fixtures() / "full.json")));
    tovu::testing::writeFile(folder / "transcript.json", written);
    // object_pairs_hook receives the members of each object in file order, which is what makes the
    // sorting check possible. walk() hands a list's key down to its items and checks strings by
    // key: the five date members must match whole seconds ending in Z, and an "id" must equal its
    // upper-case form. Problems are gathered and printed together.
    const std::string script = R"(
import json, re, sys
problems = []
def pairs(items):
    keys = [k for k, _ in items]
    if keys != sorted(keys): problems.append("unsorted " + repr(keys))
    return dict(items)
def walk(value, key=None):
    if value is None: problems.append("null at " + str(key))
    elif isinstance(value, dict):
        for k, v in value.items(): walk(v, k)
    elif isinstance(value, list):
        for v in value: walk(v, key)
    elif isinstance(value, str):
        if key in ("createdAt", "endedAt", "generatedAt", "startedAt", "capturedAt") and not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", value):
            problems.append("date " + value)
        if key == "id" and value != value.upper(): problems.append("id " + value)
record = json.load(open(sys.argv[1]), object_pairs_hook=pairs)
walk(record)
print("\n".join(problems) if problems else "clean")
)";
    tovu::testing::writeFile(folder / "check.py", script);
    // The single quotes keep each path one shell argument even if the temporary folder's path has
    // a space in it.
    const auto result = tovu::testing::runCommand("python3 '" + (folder / "check.py").string() + "' '" +
                                                  (folder / "transcript.json").string() + "'");
    ASSERT_TRUE(result.succeeded);
    EXPECT_EQ(result.output, "clean\n");
}

TEST(VoiceMemoCoding, AnyBrokenPartMakesTheWholeRecordUnreadable) {
    // The unchanged record must decode first; otherwise every refusal below could come from the
    // fixture and not from the altered member.
    const Json base = Json::parse(readFile(fixtures() / "full.json"));
    ASSERT_TRUE(decodeVoiceMemo(base.dump()));
    struct Case {
        const char* pointer;
        Json value;  // discarded: the member is removed
        bool remove;
    };
    // Removal and null are separate cases, since a required member may be neither missing nor
    // null. Types are not converted: the string "1" and the number 1.5 both fail as a schema
    // version. A date needs its time part and a real month, and a UUID needs its hyphens. The name
    // with a zero byte is built with an explicit length of 3, because without it the string would
    // end at "a" and be an ordinary file name.
    const Case cases[] = {
        {"/schemaVersion", nullptr, true},
        {"/id", nullptr, true},
        {"/createdAt", nullptr, true},
        {"/status", nullptr, true},
        {"/audioPath", nullptr, true},
        {"/markdownPath", nullptr, true},
        {"/status", nullptr, false},
        {"/kind", "memo", false},
        {"/status", "done", false},
        {"/origin", "email", false},
        {"/audioTracks/1/source", "speaker", false},
        {"/request/state", "pending", false},
        {"/request/route", "mail", false},
        {"/request/state", nullptr, true},
        {"/createdAt", "yesterday", false},
        {"/createdAt", "2026-03-04", false},
        {"/createdAt", 794311330, false},
        {"/endedAt", "2026-13-04T10:00:00Z", false},
        {"/id", "not-a-uuid", false},
        {"/id", "6f1c2a4e9b7d4c3a8e210d5f6a7b8c9d", false},
        {"/schemaVersion", "1", false},
        {"/schemaVersion", 1.5, false},
        {"/duration", "long", false},
        {"/segments/0/startMilliseconds", "0", false},
        {"/segments/0/text", nullptr, true},
        {"/segments", Json::object(), false},
        {"/speakerLabels/me", 3, false},
        {"/summary/generatedAt", nullptr, true},
        {"/summary/model", nullptr, true},
        {"/audioTracks/0/startOffsetMilliseconds", nullptr, true},
        {"/audioTracks/0/derivedVersion", "1", false},
        {"/calendarEvent/title", nullptr, true},
        {"/calendarEvent/isDetached", nullptr, true},
        {"/calendarEvent/invitees", nullptr, true},
        {"/calendarEvent/isDetached", "no", false},
        {"/calendarEvent/invitees/0/name", 7, false},
        {"/speakerRecognition", Json::array(), false},
        {"/speakerRecognition/matched", nullptr, true},
        {"/speakerRecognition/matched/me", "not-a-uuid", false},
        {"/speakerRecognition/rejected/them/0", 7, false},
        {"/speakerVoiceprints/me", "print", false},
        {"/speakerVoiceprints/me/values", nullptr, true},
        {"/speakerVoiceprints/me/values/0", "0.25", false},
        // File names that would lead out of the session folder.
        {"/audioPath", "../x", false},
        {"/audioPath", "", false},
        {"/audioPath", "..", false},
        {"/markdownPath", "/etc/passwd", false},
        {"/markdownPath", "sub\\file.md", false},
        {"/markdownPath", std::string("a\0b", 3), false},
        {"/audioTracks/1/path", "../../system.aac", false},
        {"/audioTracks/0/derivedPath", ".", false},
    };
    for (const Case& c : cases) {
        // Each case alters a fresh copy, so exactly one thing is wrong with the record at a time.
        Json record = base;
        const Json::json_pointer pointer(c.pointer);
        if (c.remove) {
            // Erasing goes through the parent, which for "/id" is the record itself. back() yields
            // a key, so this works for members of objects, not for elements of an array.
            record[pointer.parent_pointer()].erase(pointer.back());
        } else {
            // Assigning through a pointer creates a member that is not there. A new case must
            // therefore name a member the fixture has, or it tests an unknown member instead of a
            // broken one.
            record[pointer] = c.value;
        }
        EXPECT_FALSE(decodeVoiceMemo(record.dump())) << c.pointer << " = " << c.value.dump();
    }
    // Empty text, valid JSON that is not an object, text that is cut off, and an object lacking
    // required members all give the same empty result.
    for (const std::string_view text : {"", "[]", "null", "{", "\"record\"", "{\"status\": \"completed\"}"}) {
        EXPECT_FALSE(decodeVoiceMemo(text)) << text;
    }
}

TEST(VoiceMemoCoding, NullAndMissingOptionalsReadAsAbsentAndAreNeverWritten) {
    // Holds the six required members and four optional ones set to null, which must read just as
    // if they were left out.
    const std::string minimal = R"({"schemaVersion": 1, "id": "00000000-0000-4000-8000-000000000001",
        "createdAt": "2026-01-01T00:00:00Z", "status": "failed", "audioPath": "mic.aac",
        "markdownPath": "transcript.md", "kind": null, "summary": null, "request": null, "audioTracks": null})";
    const VoiceMemo memo = decoded(minimal);
    // audioPath and markdownPath are not set here, so the comparison also fixes their defaults at
    // "mic.aac" and "transcript.md".
    VoiceMemo expected;
    expected.id = *platform::Uuid::parse("00000000-0000-4000-8000-000000000001");
    expected.createdAt = Date::fromUnix(1767225600);
    expected.status = VoiceMemo::Status::failed;
    EXPECT_EQ(memo, expected);
    // Both sides are parsed, so spacing does not matter, but a member written as null would still
    // differ from one that is absent.
    EXPECT_EQ(Json::parse(encodeVoiceMemo(memo)),
              Json::parse(R"({"schemaVersion": 1, "id": "00000000-0000-4000-8000-000000000001",
                  "createdAt": "2026-01-01T00:00:00Z", "status": "failed", "audioPath": "mic.aac",
                  "markdownPath": "transcript.md"})"));
}

TEST(VoiceMemoCoding, SubSecondDatesComeBackAsWholeSeconds) {
    VoiceMemo memo;
    // The fraction is cut off, not rounded: .875 comes back as ...600 and not ...601. A memo in
    // memory can thus differ from its own stored form, as the last check shows.
    memo.createdAt = Date::fromUnix(1767225600.875);
    const VoiceMemo back = decoded(encodeVoiceMemo(memo));
    EXPECT_EQ(back.createdAt, Date::fromUnix(1767225600));
    EXPECT_NE(back, memo);
}

TEST(VoiceMemoCoding, RecordsThatCannotBeWrittenAreRefused) {
    struct Case {
        const char* what;
        VoiceMemo memo;
        VoiceMemoCodingErrorCode code;
    };
    std::vector<Case> cases;
    // JSON has no notation for these values, and nlohmann would write them as null, so the encoder
    // has to catch them itself.
    for (const double duration : {NAN, INFINITY, -INFINITY}) {
        VoiceMemo memo;
        memo.duration = duration;
        cases.push_back({"duration", memo, VoiceMemoCodingErrorCode::nonFiniteDuration});
    }
    VoiceMemo climbing;
    // Writing applies the rule for file names that reading does, so a path that climbs out of the
    // folder does not reach the disk.
    climbing.audioTracks =
        std::vector<VoiceMemo::AudioTrack>{{VoiceMemo::AudioTrack::Source::microphone, "me", "../mic.aac", 0, {}, {}}};
    cases.push_back({"track path", climbing, VoiceMemoCodingErrorCode::unsafeFileName});
    VoiceMemo badText;
    // The bytes ff and fe cannot occur in UTF-8, which JSON text has to be.
    badText.transcript = std::string("\xff\xfe");
    cases.push_back({"text", badText, VoiceMemoCodingErrorCode::unwritableText});
    VoiceMemo nullPrint;
    // A NaN inside a voiceprint is reported as unwritableText; nonFiniteDuration is kept for the
    // duration.
    nullPrint.speakerVoiceprints = std::map<std::string, SpeakerVoiceprint>{{"me", SpeakerVoiceprint::decoded({NAN})}};
    cases.push_back({"voiceprint", nullPrint, VoiceMemoCodingErrorCode::unwritableText});
    for (const Case& c : cases) {
        // Returning normally is the failure here. An exception of another type is not caught by
        // this handler and fails the test as well.
        try {
            encodeVoiceMemo(c.memo);
            ADD_FAILURE() << c.what << " was written";
        } catch (const VoiceMemoCodingError& error) {
            EXPECT_EQ(error.code(), c.code) << c.what;
        }
    }
}

TEST(VoiceMemoCoding, BoundsAreKeptOnSizeAndNesting) {
    Json record = Json::parse(readFile(fixtures() / "nokind.json"));
    // Wrapping an empty array 100 times gives 101 levels. They sit under a member the record does
    // not define, so the depth limit holds for content the decoder has no use for, and
    // readingStatus() keeps to it too.
    Json deep = Json::array();
    for (int i = 0; i < 100; ++i) deep = Json::array({deep});
    record["somethingNew"] = deep;
    EXPECT_FALSE(decodeVoiceMemo(record.dump()));
    EXPECT_FALSE(VoiceMemo::readingStatus(record.dump()));
    // The deep member goes first so that size is the one remaining reason for refusal. The
    // transcript alone has largestRecordBytes characters, and the other members push the record
    // past the limit.
    record.erase("somethingNew");
    record["transcript"] = std::string(largestRecordBytes, 'a');
    EXPECT_FALSE(decodeVoiceMemo(record.dump()));
}

TEST(VoiceMemoCoding, EffectiveKindCanBeReadAlone) {
    struct Case {
        const char* json;
        std::optional<VoiceMemo::Kind> kind;
    };
    // None of these has an id or a date, so this reader does not need a complete record. A stored
    // kind wins over the tracks, and null counts as not stored. An unknown kind, or a track whose
    // source is unknown or missing, gives no answer at all instead of falling back to voiceMemo.
    const Case cases[] = {
        {R"({"kind": "dictation"})", VoiceMemo::Kind::dictation},
        {R"({"kind": "note", "audioTracks": [{"source": "system"}]})", VoiceMemo::Kind::note},
        {R"({"audioTracks": [{"source": "microphone"}, {"source": "system"}]})", VoiceMemo::Kind::meeting},
        {R"({"kind": null, "audioTracks": []})", VoiceMemo::Kind::voiceMemo},
        {R"({})", VoiceMemo::Kind::voiceMemo},
        {R"({"kind": "podcast"})", std::nullopt},
        {R"({"audioTracks": [{"source": "radio"}]})", std::nullopt},
        {R"({"audioTracks": [{}]})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VoiceMemo::readingEffectiveKind(c.json), c.kind) << c.json;
}

TEST(VoiceMemoTracks, ReadAndCaptureLocations) {
    const fs::path folder = "/vault/Recordings/2026-01-01T10-00-00.000Z";
    VoiceMemo::AudioTrack track{VoiceMemo::AudioTrack::Source::microphone, "me", "mic.aac", 0, {}, {}};
    EXPECT_EQ(track.readURL(folder), folder / "mic.aac");
    EXPECT_EQ(track.captureURL(folder), folder / "mic.aac");
    // A derived file changes where the track is read from. The capture location keeps naming the
    // original file, so the two must not be used interchangeably once derivedPath is set.
    track.derivedPath = "mic-cleaned.aac";
    EXPECT_EQ(track.readURL(folder), folder / "mic-cleaned.aac");
    EXPECT_EQ(track.captureURL(folder), folder / "mic.aac");
}

}  // namespace
}  // namespace tovu
