/*
 * Checks how headings are read from a note, how a heading's section is moved, how a link finds its
 * heading, and how scroll requests and task markers behave. The section tests feed the result of
 * MarkdownOutline::outline into MarkdownOutlineSections along with the same text, because the
 * headings carry positions in that text. A move returns an edit to apply, or nothing when it would
 * change nothing or cannot be done.
 */
#include "TovuMarkdown/Document/MarkdownOutline.h"
#include "TovuMarkdown/Document/MarkdownScrollRequest.h"
#include "TovuMarkdown/Document/MarkdownTaskState.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Utf16Text.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovu {
namespace {

using platform::Utf16Range;

using Strings = std::vector<std::string>;

using tovu::testing::u;

// The level is printed with the text, so a heading read at the wrong depth fails as clearly as one
// that is missing.
Strings titles(std::string_view text) {
    Strings out;
    for (const auto& heading : MarkdownOutline::outline(u(text)))
        out.push_back(std::to_string(heading.level) + " " + heading.text);
    return out;
}

// Headings inside "%%" or "<!--" blocks are left out, and so is one with no text. An opener inside
// a code fence starts no comment, while an unclosed one outside hides everything after it.
TEST(MarkdownOutline, HeadingsLeftOutByComments) {
    EXPECT_EQ(titles("# A\n%%\n# Hidden\n%%\n## B\n#   \n<!--\n# C\n-->\n# D"), (Strings{"1 A", "2 B", "1 D"}));
    EXPECT_EQ(titles("```\n<!--\n```\n# Shown"), Strings{"1 Shown"});
    EXPECT_EQ(titles("# A\n<!-- open\n# B\n# C"), Strings{"1 A"});
    EXPECT_EQ(titles("  <!-- one line -->\n# E"), Strings{"1 E"});  // the block ends with its "-->" line
    const auto items = MarkdownOutline::outlineItems(u("# See [the *site*](https://x.org)"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].plainTitle, "See the site");
    // Outline titles lose their links but keep other styling, so the emphasis inside the link text
    // survives.
    for (const auto& run : items[0].title.runs) EXPECT_FALSE(run.link());
    EXPECT_TRUE(items[0].title.runs.back().has(MarkdownAttributedText::Intent::Kind::emphasis));
}

// A section runs to the next heading of the same or a higher level, and its end is an index into
// the headings. For B, index 1, C is deeper and D is equal, so the end is 3. For the last heading
// it is the heading count, 5.
TEST(MarkdownOutlineSections, EndsAndMoves) {
    const std::u16string text = u("# A\na\n## B\nb\n### C\n## D\n# E\ne");
    const auto headings = MarkdownOutline::outline(text);
    ASSERT_EQ(headings.size(), 5u);
    EXPECT_EQ(MarkdownOutlineSections::end(0, headings), 4u);
    EXPECT_EQ(MarkdownOutlineSections::end(1, headings), 3u);
    EXPECT_EQ(MarkdownOutlineSections::end(4, headings), 5u);
    // The second argument is the heading to move in front of, and nullopt means the end of the
    // text. B cannot go before itself or before its own child C, and before D is where it already
    // stands.
    EXPECT_FALSE(MarkdownOutlineSections::move(1, 1, headings, text));
    EXPECT_FALSE(MarkdownOutlineSections::move(1, 2, headings, text));
    EXPECT_FALSE(MarkdownOutlineSections::move(1, 3, headings, text));
    EXPECT_FALSE(MarkdownOutlineSections::move(4, std::nullopt, headings, text));
    EXPECT_FALSE(MarkdownOutlineSections::move(9, 0, headings, text));

    // The last section, without a final line break, moved above the one before it.
    const auto up = MarkdownOutlineSections::move(4, 0, headings, text);
    ASSERT_TRUE(up);
    // The line break moves with the need for it: one is added after "e", which had none, and the
    // one after "## D" goes, so the text still ends without a break.
    EXPECT_EQ(platform::toUTF8(up->applied(text)), "# E\ne\n# A\na\n## B\nb\n### C\n## D");
    EXPECT_EQ(up->selectedRange, (Utf16Range{0, 0}));

    const auto down = MarkdownOutlineSections::move(1, std::nullopt, headings, text);
    ASSERT_TRUE(down);
    const auto moved = down->applied(text);
    EXPECT_EQ(platform::toUTF8(moved), "# A\na\n## D\n# E\ne\n## B\nb\n### C");
    // The selection is a position in the text after the move, where it lands on the moved heading.
    EXPECT_EQ(moved.substr(static_cast<std::size_t>(down->selectedRange.location), 4), u"## B");

    // Headings read from another text do not lead past this one.
    auto stale = headings;
    // The location lies far beyond the end of the text, so the move must be refused rather than
    // cut out of range.
    stale[4].range.location = 1000;
    EXPECT_FALSE(MarkdownOutlineSections::move(4, 0, stale, text));
}

// A heading's id is its location. Names are compared in link form, which lowers case and turns
// colons, brackets and runs of white space into single spaces; a name with nothing left, such as
// "::", matches no heading.
TEST(MarkdownHeading, Targets) {
    const auto heading = [](int level, std::string text, int64_t at) {
        return MarkdownHeading{level, std::move(text), {at, 1}};
    };
    const std::vector<MarkdownHeading> list{heading(1, "Plans: 2024", 0), heading(1, "A", 1), heading(2, "C", 2),
                                            heading(3, "B", 3), heading(1, "A", 4)};
    EXPECT_EQ(MarkdownHeading::target("Plans 2024", list)->id(), 0);
    EXPECT_EQ(MarkdownHeading::target("plans:2024", list)->id(), 0);
    // B sits two levels below A with C between them, so a path may skip levels.
    EXPECT_EQ(MarkdownHeading::target("A#B", list)->id(), 3);
    EXPECT_FALSE(MarkdownHeading::target("#", list));
    EXPECT_FALSE(MarkdownHeading::target("::", list));
    // A2 has a higher level than A and so ends A's section; B comes after it and is not under A.
    const std::vector<MarkdownHeading> outside{heading(2, "A", 0), heading(1, "A2", 1), heading(2, "B", 2)};
    EXPECT_FALSE(MarkdownHeading::target("A#B", outside));
    EXPECT_EQ(MarkdownHeading::linkForm("  Plans:\t2024 [x] "), "plans 2024 x");
}

// The end is stored as the largest location and becomes a real one only when clamped to a length.
// A negative start moves to 0 and keeps its length, while a range past the end is cut: 8+30 in 10
// units becomes 8+2.
TEST(MarkdownScrollRequest, ClampingAndTheEnd) {
    EXPECT_EQ(MarkdownScrollRequest::end(7).rangeClamped(500), (Utf16Range{500, 0}));
    EXPECT_EQ(MarkdownScrollRequest::end(7).range.location, std::numeric_limits<int64_t>::max());
    EXPECT_EQ((MarkdownScrollRequest{1, {-5, 3}, MarkdownScrollRequest::Placement::top}.rangeClamped(10)),
              (Utf16Range{0, 3}));
    EXPECT_EQ((MarkdownScrollRequest{1, {8, 30}, MarkdownScrollRequest::Placement::top}.rangeClamped(10)),
              (Utf16Range{8, 2}));
    // The number is part of equality, so asking again for the same place counts as a new request.
    EXPECT_NE(MarkdownScrollRequest::end(1), MarkdownScrollRequest::end(2));
}

// Markers match in either case, but an "x" with a combining accent or in full width is not one.
// Raw values are case-sensitive. Toggling gives a marker, not a state: in progress becomes done,
// and cancelled becomes open.
TEST(MarkdownTaskState, Markers) {
    using S = MarkdownTaskState;
    EXPECT_EQ(MarkdownTaskStates::fromMarker(u'X'), S::done);
    EXPECT_EQ(MarkdownTaskStates::fromMarker("x"), S::done);
    EXPECT_EQ(MarkdownTaskStates::fromMarker("x\u0301"), std::nullopt);
    EXPECT_EQ(MarkdownTaskStates::fromMarker("\uFF58"), std::nullopt);
    EXPECT_EQ(MarkdownTaskStates::fromMarker(u'?'), std::nullopt);
    EXPECT_EQ(MarkdownTaskStates::rawValue(S::done), "done");
    EXPECT_EQ(MarkdownTaskStates::fromRawValue("Done"), std::nullopt);
    EXPECT_EQ(MarkdownTaskStates::fromRawValue("inProgress"), S::inProgress);
    EXPECT_EQ(MarkdownTaskStates::toggledMarker(S::inProgress), "x");
    EXPECT_EQ(MarkdownTaskStates::toggledMarker(S::cancelled), " ");
    EXPECT_EQ(MarkdownTaskStates::fromMarker(u' '), S::open);
}

}  // namespace
}  // namespace tovu
