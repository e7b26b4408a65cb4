#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/RecordingReference.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = RecordingReference::Kind;
using References = std::vector<RecordingReference>;

TEST(RecordingReference, AllCollectsEachRecordingOnceWithItsStrongestKind) {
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
        {"source trimmed", "  Recordings/X \n", {}, {}, {{"Recordings/X", Kind::source}}},
        {"a lone slash has no key", "/", {}, {}, {}},
        {"take with alias", std::nullopt, {"Recordings/X/mic.aac|listen"}, {}, {{"Recordings/X", Kind::take}}},
        {"transcript with anchor",
         std::nullopt,
         {"Recordings/X/transcript.md#Summary"},
         {},
         {{"Recordings/X", Kind::mention}}},
        {"other files, bare names and other cases",
         std::nullopt,
         {"Recordings/X/notes.txt", "mic.aac", "Recordings/X/MIC.AAC"},
         {},
         {}},
        {"embeds",
         std::nullopt,
         {},
         {"Recordings/X", "Recordings/Y/system.caf", "nofolder", "Attachments/photo.png"},
         {{"Recordings/X", Kind::mention}, {"Recordings/Y", Kind::mention}, {"Attachments/photo.png", Kind::mention}}},
        {"source wins over link and embed",
         "Recordings/X",
         {"recordings/x/mic.aac"},
         {"Recordings/X/"},
         {{"Recordings/X", Kind::source}}},
        {"first position, stronger path",
         std::nullopt,
         {"a/transcript.md", "B/mic.aac", "A/mic.aac"},
         {},
         {{"A", Kind::take}, {"B", Kind::take}}},
        {"links before embeds", std::nullopt, {"A/mic.aac"}, {"A/transcript.md"}, {{"A", Kind::take}}},
        {"transcript without extension", std::nullopt, {"R/S/transcript"}, {}, {{"R/S", Kind::mention}}},
    };
    for (const auto& c : cases) {
        const std::optional<std::string_view> source =
            c.source ? std::optional<std::string_view>(*c.source) : std::nullopt;
        EXPECT_EQ(RecordingReference::all(source, c.links, c.embeds), c.expected) << c.label;
    }
}

TEST(RecordingReference, AddingTheSourceInFront) {
    const std::vector<NoteProperty> withSource{{"Source_Recording", "Recordings/X"},
                                               {"source_recording", "Recordings/Z"}};
    const References given{{"recordings/x/", Kind::take}, {"Recordings/Y", Kind::mention}};
    EXPECT_EQ(RecordingReference::addingSource(withSource, given),
              (References{{"Recordings/X", Kind::source}, {"Recordings/Y", Kind::mention}}));
    const References duplicates{{"A", Kind::take}, {"a", Kind::take}};
    EXPECT_EQ(RecordingReference::addingSource({{"source_recording", " ~ "}}, duplicates), duplicates);
    EXPECT_EQ(RecordingReference::addingSource({{"title", "x"}}, duplicates), duplicates);
}

}  // namespace
}  // namespace tovu
