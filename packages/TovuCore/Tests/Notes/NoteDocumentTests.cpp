#include "TovuCore/Notes/NoteDocument.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(NoteDocument, SplitFindsOnlyExactDelimiterLines) {
    struct Case {
        std::string text;
        std::string frontMatter;
        std::string body;
    };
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
        {"---\r\ntitle: x\r\n---\r\nBody", "", "---\r\ntitle: x\r\n---\r\nBody"},
        {"\xEF\xBB\xBF---\ntitle: x\n---\nBody", "", "\xEF\xBB\xBF---\ntitle: x\n---\nBody"},
        {"No front matter", "", "No front matter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NoteDocument::split(c.text), (NoteDocument::Split{c.frontMatter, c.body})) << c.text;
    }
}

TEST(NoteDocument, LiftLeadingTitleTakesOnlyAFirstLevelOneHeading) {
    struct Case {
        std::string text;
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
