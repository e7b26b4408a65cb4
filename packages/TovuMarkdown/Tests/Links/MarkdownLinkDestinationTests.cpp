#include "TovuMarkdown/Links/MarkdownLinkDestination.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(MarkdownLinkDestination, NoteLinks) {
    struct Row {
        const char* destination;
        std::optional<std::string> note;
    };
    const Row rows[] = {
        {"Note", "Note"}, {" Folder/Note.md ", "Folder/Note"}, {"Note.MD#Part", "Note#Part"}, {"My%20Note#Heading", "My Note#Heading"},
        {"a%23b", "a#b"}, {"#Heading", "#Heading"}, {"#", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"https://x.org", std::nullopt}, {"mailto:a@b.c", std::nullopt}, {"photo.png", std::nullopt}, {"folder/", std::nullopt},
        {".hidden", ".hidden"}, {"v1.2/Note", "v1.2/Note"}, {"100%", "100%"},
    };
    for (const auto& row : rows) EXPECT_EQ(MarkdownLinkDestination::noteLink(row.destination), row.note) << row.destination;
    EXPECT_FALSE(MarkdownLinkDestination::hasScheme("1a:b"));
    EXPECT_TRUE(MarkdownLinkDestination::hasScheme("x-y+z.w:rest"));
}

}  // namespace
}  // namespace tovu
