/*
 * Checks how a summary becomes a text edit on a note, either appended at the end or written as the
 * meeting summary section. A builder returns an optional edit, `applied` turns the old note into
 * the new one, and `written` locates the summary inside that new text. The two must therefore
 * agree, counted in UTF-16 units.
 */
#include "TovuCore/Recording/NoteSummaryEdit.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::TextRange;
using platform::toUTF16;
using platform::toUTF8;

TEST(NoteSummaryEdit, AppendingPlacesTheSummaryAfterTheContent) {
    struct Case {
        std::string note;
        std::string result;
    };
    // Blank notes get the bare summary. Closed front matter counts as having no body, so no rule
    // is added. In the fourth case the closing `---` is missing, so the same text is treated as
    // body and gets a separator.
    const Case cases[] = {
        {"", "Sum\n"},
        {" \n\n", "Sum\n"},
        {"---\na: 1\n---\n\n", "---\na: 1\n---\n\nSum\n"},
        {"---\na: 1\n", "---\na: 1\n\n---\n\nSum\n"},
        {"Body\n\n\n\n", "Body\n\n---\n\nSum\n"},
        {"Body", "Body\n\n---\n\nSum\n"},
    };
    for (const auto& c : cases) {
        const auto edit = NoteSummaryEdit::appending(u"\n  Sum \n\n", toUTF16(c.note));
        ASSERT_TRUE(edit);
        const std::u16string result = edit->applied(toUTF16(c.note));
        EXPECT_EQ(toUTF8(result), c.result) << c.note;
        EXPECT_EQ(result.substr(edit->written.location, edit->written.length), u"Sum") << c.note;
    }
    EXPECT_EQ(NoteSummaryEdit::appending(u"Sum", u""), (NoteSummaryEdit{{0, 0}, u"Sum\n", {0, 3}}));
    EXPECT_EQ(NoteSummaryEdit::appending(u" \n", u"Body"), std::nullopt);
}

TEST(NoteSummaryEdit, ReplacingTheMeetingSummaryCoversHeadingAndSummary) {
    const std::u16string note = u"Notes about \U0001F600";
    const auto edit = NoteSummaryEdit::replacingMeetingSummary(note, u"Decided things");
    ASSERT_TRUE(edit);
    const std::u16string result = edit->applied(note);
    EXPECT_EQ(toUTF8(result), "Notes about \U0001F600\n\n---\n\n## Meeting Summary\n\nDecided things\n");
    EXPECT_EQ(result.substr(edit->written.location, edit->written.length), u"## Meeting Summary\n\nDecided things");
    EXPECT_EQ(NoteSummaryEdit::replacingMeetingSummary(note, u"  "), std::nullopt);

    const std::u16string withSection = u"## Meeting Summary\n\nOld\n\n## Mine\n";
    const auto replaced = NoteSummaryEdit::replacingMeetingSummary(withSection, u"New");
    ASSERT_TRUE(replaced);
    // 18 units of heading, 2 line breaks and 3 for "New" make 23; the blank line before the next
    // heading stays outside.
    EXPECT_EQ(replaced->written, (TextRange{0, 23}));
    EXPECT_EQ(toUTF8(replaced->applied(withSection)), "## Meeting Summary\n\nNew\n\n## Mine\n");
}

}  // namespace
}  // namespace tovu
