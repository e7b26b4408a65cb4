/*
 * Runs one list of sample strings through MarkdownPayloadText and compares the results with the
 * plain std::string they came from. The outer loop covers reading, copying and moving, the inner
 * one assigns over a text built from each sample in turn, so short and long forms replace each
 * other in both directions.
 */
#include "TovuMarkdown/Document/MarkdownPayloadText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovu {
namespace {

// Texts on both sides of the inline limit (15 bytes), with a NUL inside and UTF-8, each read
// back, copied, moved, reassigned across forms and compared.
TEST(MarkdownPayloadText, EveryLengthReadsBackThroughCopiesMovesAndAssignment) {
    // The sample with a NUL needs its explicit length 3, since a plain literal would stop at the
    // NUL and test just "a".
    const std::vector<std::string> cases{
        "",
        "t",
        std::string("a\0b", 3),
        std::string(15, 'x'),
        std::string(16, 'y'),
        "https://example.com/a/very/long/destination?with=query#and-fragment",
        "\xF0\x9F\x94\xB4 caf\xC3\xA9",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        const MarkdownPayloadText text(bytes);
        EXPECT_EQ(text.str(), bytes);
        EXPECT_EQ(std::string_view(text), bytes);
        EXPECT_EQ(text.size(), bytes.size());
        EXPECT_EQ(text.empty(), bytes.empty());
        EXPECT_EQ(std::string(text.begin(), text.end()), bytes);
        EXPECT_TRUE(text == bytes);
        EXPECT_FALSE(text == bytes + "!");

        MarkdownPayloadText copy = text;
        EXPECT_EQ(copy, text);
        MarkdownPayloadText moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

        // Seven samples give 49 pairs, including a sample assigned over its equal.
        for (const auto& other : cases) {
            MarkdownPayloadText assigned(other);
            assigned = text;
            EXPECT_EQ(assigned.str(), bytes);
            MarkdownPayloadText moveAssigned(other);
            moveAssigned = MarkdownPayloadText(bytes);
            EXPECT_EQ(moveAssigned.str(), bytes);
        }
        EXPECT_EQ("(" + text + ")", "(" + bytes + ")");
        const std::string widened = text;
        EXPECT_EQ(widened, bytes);
    }
    // These differ in length alone, so comparing a common prefix of 15 bytes would wrongly find
    // them equal.
    EXPECT_NE(MarkdownPayloadText(std::string(15, 'x')), MarkdownPayloadText(std::string(16, 'x')));
    EXPECT_EQ(MarkdownPayloadText("tag"), "tag");
}

}  // namespace
}  // namespace tovu
