/*
 * Collects the recordings a note refers to, from its source property, its links and its embeds, in
 * that order. Paths that differ in case or in outer slashes count as one recording, which keeps
 * its first position and takes the strongest kind found. The second test puts the source property
 * in front of a list that was collected before.
 */
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/RecordingReference.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using ReferenceKind = RecordingReference::Kind;
using References = std::vector<RecordingReference>;

TEST(RecordingReference, AllCollectsEachRecordingOnceWithItsStrongestKind) {
    // Source outranks take, and take outranks mention. In "first position, stronger path",
    // a/transcript.md enters "a" as a mention in front of B; A/mic.aac then has the same key and a
    // stronger kind, so the entry becomes "A" as a take but stays in front. File names are matched
    // with case, which is why MIC.AAC finds nothing although folders compare without it.
    const struct {
        const char* label;
        std::optional<std::string> source;
        std::vector<std::string> links;
        std::vector<std::string> embeds;
        References expected;
    } cases[] = {
        {"empty words", " NIL ", {}, {}, {}},
        {"null", "null", {}, {}, {}},
        {"tilde", " ~\n", {}, {}, {}},
        {"blank", " \t", {}, {}, {}},
        {"absent", std::nullopt, {}, {}, {}},
        {"source trimmed", "  Recordings/X \n", {}, {}, {{"Recordings/X", ReferenceKind::source}}},
        {"a lone slash has no key", "/", {}, {}, {}},
        {"take with alias", std::nullopt, {"Recordings/X/mic.aac|listen"}, {}, {{"Recordings/X", ReferenceKind::take}}},
        {"transcript with anchor",
         std::nullopt,
         {"Recordings/X/transcript.md#Summary"},
         {},
         {{"Recordings/X", ReferenceKind::mention}}},
        {"other files, bare names and other cases",
         std::nullopt,
         {"Recordings/X/notes.txt", "mic.aac", "Recordings/X/MIC.AAC"},
         {},
         {}},
        {"embeds",
         std::nullopt,
         {},
         {"Recordings/X", "Recordings/Y/system.caf", "nofolder", "Attachments/photo.png"},
         {{"Recordings/X", ReferenceKind::mention},
          {"Recordings/Y", ReferenceKind::mention},
          {"Attachments/photo.png", ReferenceKind::mention}}},
        {"source wins over link and embed",
         "Recordings/X",
         {"recordings/x/mic.aac"},
         {"Recordings/X/"},
         {{"Recordings/X", ReferenceKind::source}}},
        {"first position, stronger path",
         std::nullopt,
         {"a/transcript.md", "B/mic.aac", "A/mic.aac"},
         {},
         {{"A", ReferenceKind::take}, {"B", ReferenceKind::take}}},
        {"links before embeds", std::nullopt, {"A/mic.aac"}, {"A/transcript.md"}, {{"A", ReferenceKind::take}}},
        {"transcript without extension", std::nullopt, {"R/S/transcript"}, {}, {{"R/S", ReferenceKind::mention}}},
    };
    for (const auto& c : cases) {
        // The views point into the strings of the case table, which outlives the call.
        const std::optional<std::string_view> source =
            c.source ? std::optional<std::string_view>(*c.source) : std::nullopt;
        EXPECT_EQ(RecordingReference::all(source, c.links, c.embeds), c.expected) << c.label;
    }
}

TEST(RecordingReference, AddingTheSourceInFront) {
    // Property names compare without case, so both entries are source properties, and the first
    // one wins.
    const std::vector<NoteProperty> withSource{{"Source_Recording", "Recordings/X"},
                                               {"source_recording", "Recordings/Z"}};
    // "recordings/x/" has the same key as the source, so this take is dropped instead of being
    // listed twice.
    const References given{{"recordings/x/", ReferenceKind::take}, {"Recordings/Y", ReferenceKind::mention}};
    EXPECT_EQ(RecordingReference::addingSource(withSource, given),
              (References{{"Recordings/X", ReferenceKind::source}, {"Recordings/Y", ReferenceKind::mention}}));
    // Without a usable source, because its value is "~" or the property is absent, the list comes
    // back untouched; even entries with equal keys are not merged.
    const References duplicates{{"A", ReferenceKind::take}, {"a", ReferenceKind::take}};
    EXPECT_EQ(RecordingReference::addingSource({{"source_recording", " ~ "}}, duplicates), duplicates);
    EXPECT_EQ(RecordingReference::addingSource({{"title", "x"}}, duplicates), duplicates);
}

}  // namespace
}  // namespace tovu
