/*
 * Checks the store of known voices kept in a vault's `.tovu/speakers.json` and the matching of new
 * voiceprints against it. Loading never fails outwardly in these cases: what cannot be read gives
 * an empty directory of the current version, and the next save sets the old file aside before
 * writing. Matching works on distances between prints of 256 values, so the helpers build prints
 * whose distances are known in advance. `nearest` looks up a single print, while `recognizing`
 * assigns names to a set of clusters at once.
 */
#include "TovuCore/Recording/SpeakerDirectory.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovuPlatform/json/Iso8601.h"

#include <random>

namespace tovu {
namespace {

using testing::TemporaryDirectory;

// A print pointing mostly along axis `axis`, tilted towards axis 255 so distances are chosen.
SpeakerVoiceprint printAt(std::size_t axis, float distanceFromAxis = 0) {
    // The axis must be below 255, since the second component is written to index 255 and would
    // overwrite the first.
    std::vector<float> values(256, 0.0f);
    // cos(theta) = 1 - distance; the second component completes the unit length.
    const float cosine = 1 - distanceFromAxis;
    values[axis] = cosine;
    // For a distance of 0.4 the cosine is 0.6 and this component 0.8. The clamp keeps rounding
    // from putting a negative number under the root, which would give NaN.
    values[255] = std::sqrt(std::max(0.0f, 1 - cosine * cosine));
    // `make` returns an optional; the values here have unit length, so it is taken without a
    // check.
    return *SpeakerVoiceprint::make(values);
}

// The dates are whole seconds because saving drops fractions; otherwise a saved and reloaded
// directory would not equal the original. The random id keeps speakers with the same print apart.
KnownSpeaker speaker(std::string name, SpeakerVoiceprint print) {
    return KnownSpeaker{platform::Uuid::random(),
                        std::move(name),
                        std::move(print),
                        1,
                        Date::fromUnix(1700000000),
                        Date::fromUnix(1700000000),
                        std::nullopt,
                        {}};
}

// `extra` is pasted in before the closing brace, so it has to begin with a comma.
std::string speakerJSON(const std::string& extra = "") {
    // 256 values of 0.0625 have squares of 1/256 each, so the print has length 1.
    nlohmann::json print = SpeakerVoiceprint::decoded(std::vector<float>(256, 0.0625f));
    return R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Maple","sampleCount":2,"createdAt":"2025-03-07T14:05:09Z","updatedAt":"2025-03-08T14:05:09.5Z","voiceprint":)" +
           print.dump() + extra + "}";
}

TEST(SpeakerDirectory, LoadingGivesAnEmptyCurrentDirectoryForEverythingButVersionTwo) {
    const std::string empty = R"({"version":2,"speakers":[]})";
    // One bad record or a missing field empties the whole directory, not just that speaker. The
    // replacement for the date is ten characters long like the date itself, so the JSON stays well
    // formed and the date alone is at fault. The deeply nested case must come back empty without
    // exhausting the stack. Unknown keys are tolerated.
    const struct {
        const char* label;
        std::string contents;
        std::size_t speakers;
    } cases[] = {
        {"version 1", R"({"version":1,"speakers":[)" + speakerJSON() + "]}", 0},
        {"no version", R"({"speakers":[)" + speakerJSON() + "]}", 0},
        {"version 3", R"({"version":3,"speakers":[)" + speakerJSON() + "]}", 0},
        {"not JSON", "{\"version\":2,", 0},
        {"no sampleCount",
         R"({"version":2,"speakers":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"x","createdAt":"2025-03-07T14:05:09Z","updatedAt":"2025-03-07T14:05:09Z","voiceprint":{"values":[]}}]})",
         0},
        {"bad date",
         R"({"version":2,"speakers":[)" + speakerJSON().replace(speakerJSON().find("2025-03-07"), 10, "yesterday!") +
             "]}",
         0},
        {"deep", std::string(5000, '[') + std::string(5000, ']'), 0},
        {"no speakers key", R"({"version":2})", 0},
        {"empty", empty, 0},
        {"one speaker, unknown keys",
         R"({"version":2,"other":1,"speakers":[)" + speakerJSON(R"(,"nickname":"m")") + "]}", 1},
    };
    for (const auto& c : cases) {
        TemporaryDirectory vault;
        testing::writeFile(vault / ".tovu/speakers.json", c.contents);
        const auto directory = SpeakerDirectory::load(vault.path());
        // The version is 2 even when the file said 1 or 3, so a later save writes the current
        // format.
        EXPECT_EQ(directory.version, 2) << c.label;
        EXPECT_EQ(directory.speakers.size(), c.speakers) << c.label;
    }
    TemporaryDirectory missing;
    // A vault without the file gives an empty directory too.
    EXPECT_TRUE(SpeakerDirectory::load(missing.path()).isEmpty());
}

TEST(SpeakerDirectory, ASpeakerWithoutColourOrAddressesIsWrittenBackWithEmptyAddressesAndSortedKeys) {
    TemporaryDirectory vault;
    testing::writeFile(vault / ".tovu/speakers.json", R"({"version":2,"speakers":[)" + speakerJSON() + "]}");
    auto directory = SpeakerDirectory::load(vault.path());
    ASSERT_EQ(directory.speakers.size(), 1u);
    const auto& maple = directory.speakers[0];
    EXPECT_EQ(maple.colorIndex, std::nullopt);
    EXPECT_TRUE(maple.emails.empty());
    // The id was lowercase in the file and is printed in uppercase, as UUIDs compare by value and
    // not by spelling.
    EXPECT_EQ(maple.id.uuidString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(maple.sampleCount, 2);
    // Loading keeps the half second; it is lost only when saving, as the check on the written text
    // shows.
    EXPECT_EQ(maple.updatedAt, *platform::parseIso8601("2025-03-08T14:05:09.5Z"));

    directory.save(vault.path());
    const auto written = nlohmann::json::parse(testing::readFile(vault / ".tovu/speakers.json"));
    const auto& object = written.at("speakers").at(0);
    // Missing addresses are written as an empty array, while a missing colour leaves its key out.
    EXPECT_EQ(object.at("emails"), nlohmann::json::array());
    EXPECT_FALSE(object.contains("colorIndex"));
    EXPECT_EQ(object.at("updatedAt"), "2025-03-08T14:05:09Z");
    EXPECT_EQ(SpeakerDirectory::load(vault.path()).speakers[0].voiceprint, maple.voiceprint);

    // Written with whole seconds, so what was read back is what a second save keeps.
    directory = SpeakerDirectory::load(vault.path());
    directory.speakers[0].colorIndex = 4;
    directory.speakers[0].emails = {"maple@example.com"};
    directory.save(vault.path());
    EXPECT_EQ(SpeakerDirectory::load(vault.path()), directory);

    // An outside reader finds every object's keys sorted, "speakers" before "version".
    const auto check = testing::runCommand(
        "python3 -c 'import json,sys\n"
        "def walk(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert keys==sorted(keys), keys\n"
        "    return dict(pairs)\n"
        "d=json.load(open(sys.argv[1]), object_pairs_hook=walk)\n"
        "print(d[\"version\"], len(d[\"speakers\"][0][\"voiceprint\"][\"values\"]), "
        "\",\".join(sorted(d[\"speakers\"][0])))' " +
        (vault / ".tovu/speakers.json").string());
    // The script's hook receives keys in file order and asserts that they are sorted, so a wrong
    // order ends the script with an error and shows up here.
    ASSERT_TRUE(check.succeeded);
    EXPECT_EQ(check.output, "2 256 colorIndex,createdAt,emails,id,name,sampleCount,updatedAt,voiceprint\n");
}

TEST(SpeakerDirectory, SavingCreatesTheStateFolderAndSetsAnUnreadableFileAside) {
    TemporaryDirectory vault;
    SpeakerDirectory directory({speaker("Maple", printAt(0))});
    // The temporary vault has no `.tovu` folder yet, so saving has to create it.
    directory.save(vault.path());
    EXPECT_EQ(SpeakerDirectory::load(vault.path()), directory);
    const auto text = testing::readFile(vault / ".tovu/speakers.json");
    EXPECT_LT(text.find("\"speakers\""), text.find("\"version\""));

    // What could not be read is kept beside the new file, each time under a free name.
    const std::string newer = R"({"version":3,"speakers":[{"future":true}]})";
    testing::writeFile(vault / ".tovu/speakers.json", newer);
    EXPECT_TRUE(SpeakerDirectory::load(vault.path()).isEmpty());
    // The directory being saved knows nothing of the earlier load, so `save` itself has to look at
    // the file it is about to replace.
    SpeakerDirectory().save(vault.path());
    EXPECT_EQ(testing::readFile(vault / ".tovu/speakers.json.unreadable"), newer);
    testing::writeFile(vault / ".tovu/speakers.json", "not json");
    SpeakerDirectory().save(vault.path());
    // The first name is taken by now, so a number is added before the extension, and the earlier
    // copy must stay untouched.
    EXPECT_EQ(testing::readFile(vault / ".tovu/speakers.json 2.unreadable"), "not json");
    EXPECT_EQ(testing::readFile(vault / ".tovu/speakers.json.unreadable"), newer);

    // A readable file is simply replaced.
    directory.save(vault.path());
    // The save before left a valid file behind, so there was nothing to set aside and no third
    // copy may appear.
    EXPECT_FALSE(std::filesystem::exists(vault / ".tovu/speakers.json 3.unreadable"));
}

TEST(SpeakerDirectory, NearestPrefersTheEarlierSpeakerOnTies) {
    EXPECT_FALSE(SpeakerDirectory().nearest(printAt(0)));
    // A and B share one print and both lie at distance 0. C shares no component with axis 1, so it
    // is at distance 1 and cannot interfere.
    SpeakerDirectory directory({speaker("A", printAt(1)), speaker("B", printAt(1)), speaker("C", printAt(0, 0.4f))});
    const auto match = directory.nearest(printAt(1));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->speaker.name, "A");
    EXPECT_NEAR(match->distance, 0, 1e-5);
    // The match carries its own verdict, because `nearest` returns the closest speaker together
    // with the distance and leaves the judgement to the caller.
    EXPECT_EQ(match->verdict(), SpeakerRecognition::Verdict::recognized);
}

TEST(SpeakerDirectory, RecognitionGivesEachSpeakerOnlyToItsNearestCluster) {
    // Both speakers are created once, outside the table, because rejections refer to them by id
    // and the ids are random.
    const auto maple = speaker("Maple", printAt(0));
    const auto river = speaker("River", printAt(1));
    const SpeakerDirectory directory({maple, river});
    using Names = std::optional<std::map<std::string, std::string>>;
    using Rejections = std::map<std::string, std::vector<platform::Uuid>>;

    // Tilting a print towards axis 255 by `d` puts it at distance about d from the axis print.
    const auto near = [](std::size_t axis, float d) { return printAt(axis, d); };

    // `prints` holds the clusters to be named, `existing` the names they already have, and
    // `rejecting` the speakers ruled out for a cluster.
    struct Case {
        const char* label;
        std::map<std::string, SpeakerVoiceprint> prints;
        Names existing;
        Rejections rejecting;
        std::map<std::string, std::string> expected;  // cluster -> name
    };
    // A print between axes 0 and 1: about 0.3 from Maple's axis... built directly.
    std::vector<float> between(256, 0.0f);
    between[0] = 0.5f;
    between[1] = 0.4f;
    // The squares 0.25, 0.16 and 0.59 add up to 1, so the distances are simply 1 - 0.5 from Maple
    // and 1 - 0.4 from River.
    between[255] = std::sqrt(1 - 0.25f - 0.16f);
    const auto mostlyMaple = *SpeakerVoiceprint::make(between);  // 0.5 from Maple, 0.6 from River

    // In the first case both clusters are closest to Maple, at 0.3 and 0.5. The closer one wins,
    // and the other stays unnamed although River, at 0.6, is within the limit. A rejection works
    // differently: it removes Maple before the nearest speaker is chosen, so the same print then
    // goes to River. The limit of 0.65 is exclusive. Prints tilted from axis 0 are at distance 1
    // from River, so River is never an alternative for them.
    const Case cases[] = {
        {"nearest cluster wins, the other is not offered its second choice",
         {{"speaker-1", near(0, 0.3f)}, {"speaker-2", mostlyMaple}},
         std::nullopt,
         {},
         {{"speaker-1", "Maple"}}},
        {"order of the map does not matter, distance does",
         {{"speaker-1", mostlyMaple}, {"speaker-2", near(0, 0.3f)}},
         std::nullopt,
         {},
         {{"speaker-2", "Maple"}}},
        {"0.65 exactly is not recognised", {{"speaker-1", near(0, 0.65f)}}, std::nullopt, {}, {}},
        {"just below is", {{"speaker-1", near(0, 0.64f)}}, std::nullopt, {}, {{"speaker-1", "Maple"}}},
        {"a blank name counts as unnamed",
         {{"speaker-1", near(0, 0.1f)}},
         Names{{{"speaker-1", " \n\t "}}},
         {},
         {{"speaker-1", "Maple"}}},
        {"a named cluster is skipped", {{"speaker-1", near(0, 0.1f)}}, Names{{{"speaker-1", "Ann"}}}, {}, {}},
        {"rejected nearest falls to the next eligible one",
         {{"speaker-1", mostlyMaple}},
         std::nullopt,
         Rejections{{"speaker-1", {maple.id}}},
         {{"speaker-1", "River"}}},
        {"rejecting everyone leaves the cluster alone",
         {{"speaker-1", near(0, 0.1f)}},
         std::nullopt,
         Rejections{{"speaker-1", {maple.id, river.id}}},
         {}},
        {"two speakers, two clusters",
         {{"speaker-1", near(1, 0.2f)}, {"speaker-2", near(0, 0.2f)}},
         std::nullopt,
         {},
         {{"speaker-1", "River"}, {"speaker-2", "Maple"}}},
        {"an odd-length print is never recognised",
         {{"speaker-1", SpeakerVoiceprint::decoded(std::vector<float>(100, 0.1f))}},
         std::nullopt,
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto result = directory.recognizing(c.prints, c.existing, c.rejecting);
        std::map<std::string, std::string> names;
        // Names are compared instead of whole speakers, so a failure prints something readable; a
        // cluster without a match is absent from the result.
        for (const auto& [cluster, known] : result) names[cluster] = known.name;
        EXPECT_EQ(names, c.expected) << c.label;
    }
    // The table relies on both distances lying below 0.65 with Maple nearer, so they are confirmed
    // here.
    EXPECT_NEAR(printAt(0).distance(mostlyMaple), 0.5f, 1e-5);
    EXPECT_NEAR(printAt(1).distance(mostlyMaple), 0.6f, 1e-5);
}

}  // namespace
}  // namespace tovu
