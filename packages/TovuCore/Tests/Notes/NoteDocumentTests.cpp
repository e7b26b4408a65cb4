/*
 * Table-driven checks of two cuts made in a note's text: front matter from body, and a leading
 * level-one heading from the rest. A split that finds no closed block gives an empty block and the
 * text untouched. The lift works below the block, so a heading after front matter still counts as
 * leading and the block stays in place.
 */
#include "TovuCore/Notes/NoteDocument.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteDocument, SplitFindsOnlyDelimiterLines) {
    struct Case {
        std::string text;
        std::string frontMatter;
        std::string body;
    };
    // Apart from a byte-order mark, the first line must be exactly three dashes, and so must a
    // later one; a trailing space spoils either. One blank line after the block is dropped,
    // further ones stay in the body. A closing line that does not end in LF gets one, so joining
    // both parts need not give the input back. The literals break before Body because B would be
    // read as a further digit of the hex escape.
    const Case cases[] = {
        {"---\ntitle: x\n---\n\nBody", "---\ntitle: x\n---\n", "Body"},
        {"---\ntitle: x\n---\n\n\nBody", "---\ntitle: x\n---\n", "\nBody"},
        {"---\n---\nBody", "---\n---\n", "Body"},
        {"---\ntitle: x\n---", "---\ntitle: x\n---\n", ""},
        {"---", "", "---"},
        {"---\n", "", "---\n"},
        {"--- \ntitle: x\n---\n", "", "--- \ntitle: x\n---\n"},
        {"----\ntitle: x\n---\n", "", "----\ntitle: x\n---\n"},
        {"---\ntitle: x\nnever closed", "", "---\ntitle: x\nnever closed"},
        {"---\na: 1\n---  \nb: 2\n---\nBody", "---\na: 1\n---  \nb: 2\n---\n", "Body"},
        {"---\na: 1\n...\n---\nBody", "---\na: 1\n...\n---\n", "Body"},
        // Other line ends than LF, and a byte-order mark, open and close the block as the property
        // reader sees it.
        {"---\r\nsecret: s3cr3t\r\n---\r\nBody\r\n", "---\r\nsecret: s3cr3t\r\n---\r\n", "Body\r\n"},
        {"---\r\nsecret: s\r\n---\r\n\r\n\r\nBody", "---\r\nsecret: s\r\n---\r\n", "\r\nBody"},
        {"---\r\nsecret: s\r\n---", "---\r\nsecret: s\r\n---\n", ""},
        {"---\rsecret: s\r---\rBody", "---\rsecret: s\r---\r\n", "Body"},
        {"---\nsecret: s\r\n---\r\nBody", "---\nsecret: s\r\n---\r\n", "Body"},
        {"---\xE2\x80\xA9"
         "secret: s\xE2\x80\xA9---\xE2\x80\xA9\xE2\x80\xA9"
         "Body",
         "---\xE2\x80\xA9"
         "secret: s\xE2\x80\xA9---\xE2\x80\xA9\n",
         "Body"},
        {"\xEF\xBB\xBF---\ntitle: x\n---\nBody", "\xEF\xBB\xBF---\ntitle: x\n---\n", "Body"},
        {"--- \r\ntitle: x\r\n---\r\n", "", "--- \r\ntitle: x\r\n---\r\n"},
        {"\n---\ntitle: x\n---\n", "", "\n---\ntitle: x\n---\n"},
        {"No front matter", "", "No front matter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoteDocument::split(c.text), (NoteDocument::Split{c.frontMatter, c.body})) << c.text;
    }
}

TEST(NoteDocument, LiftLeadingTitleTakesOnlyAFirstLevelOneHeading) {
    struct Case {
        std::string text;
        // No title does not mean no change: "# Voice memo" gives none but its line is removed,
        // while "#   " gives none and stays. Case matters, so "voice memo" is kept as a title.
        std::optional<std::string> title;
        std::string markdown;
    };
    const Case cases[] = {
        {"---\na: 1\n---\n\n\n# My Title\n\n\nText", "My Title", "---\na: 1\n---\nText"},
        {"# Voice memo\n\nText", std::nullopt, "Text"},
        {"# voice memo\n\nText", "voice memo", "Text"},
        {"#   \nText", std::nullopt, "#   \nText"},
        {"  #  Spaced  \nText", "Spaced", "Text"},
        {"Text\n# Later", std::nullopt, "Text\n# Later"},
        {"## Second level\nText", std::nullopt, "## Second level\nText"},
        {"#NoSpace\nText", std::nullopt, "#NoSpace\nText"},
        {"#\nText", std::nullopt, "#\nText"},
        {"\n\n", std::nullopt, "\n\n"},
        {"# Only", "Only", ""},
    };
    for (const auto& c : cases) {
        const auto lifted = NoteDocument::liftLeadingTitle(c.text);
        EXPECT_EQ(lifted.title, c.title) << c.text;
        EXPECT_EQ(lifted.markdown, c.markdown) << c.text;
    }
}

}  // namespace
}  // namespace tovu
