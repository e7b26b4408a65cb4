/*
 * Pins what front matter tells about a note's origin: a web source with its label, a recording
 * folder, a publication date and authors. Each test builds a NoteProvenance from raw property
 * lines and compares the values read from them.
 */
#include "TovuCore/Notes/NoteProvenance.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Author = NoteProvenance::Author;

// Takes the property lines alone, without the dashes that enclose them in a note.
NoteProvenance provenance(const std::string& raw) { return NoteProvenance(NoteFrontMatter(raw)); }

TEST(NoteProvenance, FindsTheFirstUsableWebSource) {
    // The first property is no address and the second has a scheme other than the web's, so the
    // search goes on to url. The label is the host without its www prefix unless a publisher is
    // given.
    const auto fromURL =
        provenance("source: not an address\nsource_url: ftp://files.example.com\nurl: https://www.example.com/a\n");
    ASSERT_TRUE(fromURL.webSource);
    EXPECT_EQ(fromURL.webSource->absoluteString(), "https://www.example.com/a");
    EXPECT_EQ(fromURL.webSourceLabel, "example.com");
    EXPECT_EQ(provenance("url: https://www.example.com\npublisher: ~\n").webSourceLabel, "example.com");
    EXPECT_EQ(provenance("url: https://www.example.com\npublisher: The Paper\n").webSourceLabel, "The Paper");
    EXPECT_EQ(provenance("Source: https://example.com\n").webSource, std::nullopt);

    // A publisher alone supplies a label but no origin, so the result still counts as empty.
    const auto publisherOnly = provenance("publisher: The Paper\n");
    EXPECT_EQ(publisherOnly.webSourceLabel, "The Paper");
    EXPECT_TRUE(publisherOnly.isEmpty());
}

TEST(NoteProvenance, ReadsRecordingPathAndPublication) {
    // Null words in any case and blank text mean that no recording is named.
    for (const std::string value : {"~", "NIL", "", "  null  "}) {
        EXPECT_EQ(provenance("source_recording: " + value + "\n").recordingPath, std::nullopt) << value;
    }
    EXPECT_EQ(provenance("source_recording:  Recordings/X  \n").recordingPath, "Recordings/X");
    EXPECT_EQ(NoteProvenance::recordingPathIn(NoteFrontMatter("source_recording: A/B\n")), "A/B");
    EXPECT_EQ(provenance("published: 2024-01-02\n").published, "2024-01-02");
    EXPECT_FALSE(provenance("published: 2024\n").isEmpty());
}

TEST(NoteProvenance, ReadsAuthorsAsNamesOrNoteLinks) {
    struct Case {
        std::string value;
        std::vector<Author> authors;
    };
    // The double brackets are quoted because YAML would otherwise read them as nested lists. A
    // missing or null label falls back to the target, and a missing target to the label. Text with
    // a comma is one author; only a real list gives several, and its null items are skipped.
    const Case cases[] = {
        {"\"[[Target|Label]]\"", {{"Label", "Target"}}},
        {"\"[[Target]]\"", {{"Target", "Target"}}},
        {"\"[[Target| null ]]\"", {{"Target", "Target"}}},
        {"\"[[|Label]]\"", {{"Label", "Label"}}},
        {"\"[[ ]]\"", {}},
        {"\"[[]]\"", {{"[[]]", std::nullopt}}},
        {"A, B", {{"A, B", std::nullopt}}},
        {"[Ann, \"null\", Bob]", {{"Ann", std::nullopt}, {"Bob", std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(provenance("author: " + c.value + "\n").authors, c.authors) << c.value;
    EXPECT_TRUE(provenance("Author: Someone\n").authors.empty());
}

}  // namespace
}  // namespace tovu
