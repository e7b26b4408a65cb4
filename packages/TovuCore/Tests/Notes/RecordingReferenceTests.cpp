/*
 * Fixes the JSON form of a recording reference and the rules by which a source property is put in
 * front of existing references.
 */
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/RecordingReference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

TEST(RecordingReference, CodesAsPathAndKindAndRefusesUnknownKinds) {
    const RecordingReference reference{"Recordings/X", RecordingReference::Kind::take};
    const nlohmann::json json = reference;
    // nlohmann::json sorts object keys, so "kind" comes before "path" whatever order the
    // conversion writes them in.
    EXPECT_EQ(json.dump(), R"({"kind":"take","path":"Recordings/X"})");
    EXPECT_EQ(json.get<RecordingReference>(), reference);

    // Kind names are matched with case, and neither a missing kind nor a path that is no string
    // gets a default.
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"a","kind":"Take"})").get<RecordingReference>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"a"})").get<RecordingReference>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"path":1,"kind":"take"})").get<RecordingReference>(),
                 nlohmann::json::exception);
}

TEST(RecordingReference, PutsTheSourceRecordingPropertyFirst) {
    using Kind = RecordingReference::Kind;
    // The slashes, the trailing space and the lower case all vanish in the key, so this entry
    // equals the source and is replaced by it.
    const std::vector<RecordingReference> given{{"Recordings/Other", Kind::mention},
                                                {"/recordings/standup/ ", Kind::take}};
    EXPECT_EQ(
        RecordingReference::addingSource({{"title", "x"}, {"Source_Recording", " Recordings/Standup "}}, given),
        (std::vector<RecordingReference>{{"Recordings/Standup", Kind::source}, {"Recordings/Other", Kind::mention}}));
    // These spellings all mean that no recording is set, with words compared without case.
    for (const char* none : {"", "  ", "null", "NIL", "~"}) {
        EXPECT_EQ(RecordingReference::addingSource({{"source_recording", none}}, given), given) << none;
    }
    EXPECT_EQ(RecordingReference::addingSource({}, given), given);
    // The key drops outer whitespace and slashes and lowers the case; the space inside the name
    // stays.
    EXPECT_EQ(RecordingReference::key(" /Recordings/A B/\t"), "recordings/a b");
}

}  // namespace
}  // namespace tovu
