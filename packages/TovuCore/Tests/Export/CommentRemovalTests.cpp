/*
 * Removes %% comments from Markdown, within one line and over a list of lines, and checks what has
 * to stay. removingInlineComments works on a single line and leaves code spans alone.
 * removingComments also follows fences and comment blocks from line to line and drops lines that a
 * comment alone had filled. The line rules for blank lines and leading spaces are tested by
 * themselves, and the last test limits the running time on a very long line.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovu {
namespace {

using Lines = std::vector<std::string>;

TEST(CommentRemovalTests, inlineCommentsGoWhileCodeSpansAndUnclosedMarksStay) {
    struct Case {
        std::string line, expected;
    };
    // A code span ends only at a backtick run as long as its opener, so the single backtick in
    // "``a ` %%in%% b``" does not end it. An opener that finds no such run is plain text, and
    // comments after it are removed as usual.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"before %%hidden%% after", "before  after"},
        {"a %%one%% b %%two%% c", "a  b  c"},
        {"%%%%", ""},
        {"x%%%y%%z", "xz"},  // the closer is searched from the second character after the opener
        {"open %% never closed", "open %% never closed"},
        {"open %% and %%", "open "},
        {"code `%%kept%%` then %%gone%%", "code `%%kept%%` then "},
        {"``a ` %%in%% b`` %%out%%", "``a ` %%in%% b`` "},
        {"`unclosed %%gone%%", "`unclosed "},
        {"```x`` %%in%% ``` tail", "```x`` %%in%% ``` tail"},
        // A mark with a combining accent is another character: no comment opens or closes there.
        {"a %\u0301%x%% b", "a %\u0301%x%% b"},
        {"a %%x%\u0301% y%% b", "a  b"},
        {"`\u0301 %%c%% `", "`\u0301  `"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportMarkdownParser::removingInlineComments(c.line), c.expected) << c.line;
}

TEST(CommentRemovalTests, blockCommentsFencesAndEmptiedLines) {
    struct Case {
        std::string name;
        Lines lines, expected;
    };
    // In the fence cases the %%a%% line is the probe: it survives inside a fence and vanishes
    // outside one. With four leading spaces the backticks open no fence, so the probe goes; with
    // three they do, and it stays. Inside an unclosed comment block fences count for nothing, so
    // everything after the mark is hidden.
    const Case cases[] = {
        {"a comment-only line goes, a blank one stays", {"a", "%%note%%", "", "  ", "b"}, {"a", "", "  ", "b"}},
        {"a line with text keeps both spaces", {"keep %%x%% this"}, {"keep  this"}},
        {"a block between marks", {"a", "  %%  ", "hidden", "%%", "b"}, {"a", "b"}},
        {"an unclosed block hides the rest, fences too", {"a", "%%", "b", "```", "code", "```"}, {"a"}},
        {"marks inside a fence stay", {"```js", "%%", "x %%y%%", "```", "%%z%%"}, {"```js", "%%", "x %%y%%", "```"}},
        {"four backticks are not closed by three",
         {"````", "```", "%%", "````", "after %%c%%"},
         {"````", "```", "%%", "````", "after "}},
        {"a closer may be indented but holds nothing else",
         {"~~~", "%%", "      ~~~~~ ", "%%x%%"},
         {"~~~", "%%", "      ~~~~~ "}},
        {"a closer with text does not close",
         {"```", "``` x", "%%a%%", "```", "%%b%%"},
         {"```", "``` x", "%%a%%", "```"}},
        {"a tilde fence is not closed by backticks", {"~~~", "```", "%%a%%", "~~~"}, {"~~~", "```", "%%a%%", "~~~"}},
        {"four spaces make no fence", {"    ```", "%%a%%", "b"}, {"    ```", "b"}},
        {"a tab makes no fence", {"\t```", "%%a%%"}, {"\t```"}},
        {"three spaces still open one", {"   ```", "%%a%%", "```"}, {"   ```", "%%a%%", "```"}},
        {"a backtick in the info is no fence", {"``` a`b", "%%a%%"}, {"``` a`b"}},
        {"a backtick in a tilde fence's info is fine", {"~~~ a`b", "%%a%%", "~~~"}, {"~~~ a`b", "%%a%%", "~~~"}},
        {"two backticks are no fence", {"``", "%%a%%"}, {"``"}},
        {"a fence run ending in an accented backtick is shorter", {"``\u0300`", "%%a%%"}, {"``\u0300`"}},
    };
    // The case name is printed on failure, since the lists alone do not say which rule broke.
    for (const auto& c : cases) EXPECT_EQ(ExportMarkdownParser::removingComments(c.lines), c.expected) << c.name;
}

TEST(CommentRemovalTests, lineRules) {
    EXPECT_TRUE(ExportMarkdownParser::isBlank(""));
    EXPECT_TRUE(ExportMarkdownParser::isBlank(" \t "));
    // A no-break space counts as text, so such a line is not blank.
    EXPECT_FALSE(ExportMarkdownParser::isBlank(" \u00a0"));
    // A tab counts as four wherever it stands: 2 + 4 = 6, where a tab stop would give 4. Spaces
    // after the first other character do not count.
    EXPECT_EQ(ExportMarkdownParser::leadingSpaces("  \tx "), 6);
    // A space with a combining accent is another character, so the count ends before it.
    EXPECT_EQ(ExportMarkdownParser::leadingSpaces(" \u0301x"), 0);
    EXPECT_EQ(ExportMarkdownParser::leadingSpaces("   "), 3);
}

// Code-span openers without closers on one long line must not rescan the rest of the line each.
TEST(CommentRemovalTests, unclosedCodeSpansOnALongLineStayNearLinear) {
    std::string line = "%%";  // backtick runs of ever new lengths, none of them closed
    // Each run is one backtick longer than the one before, so none can close another. A million
    // characters hold about 1,400 such runs.
    for (std::size_t length = 1; line.size() < 1000000; ++length) line += std::string(length, '`') + "x";
    // The clock starts once the line is built, so building it does not count towards the limit.
    const auto start = std::chrono::steady_clock::now();
    // The %% at the front has no closer either, so the whole line must come back unchanged.
    EXPECT_EQ(ExportMarkdownParser::removingInlineComments(line), line);
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::scaled(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace tovu
