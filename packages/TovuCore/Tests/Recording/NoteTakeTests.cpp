/*
 * Checks how a recording is tied to a note through one embed line holding its path. The same line
 * is built, found again, given a title, and used as the place under which transcript and summary
 * text goes. Edits come back as values that the tests apply to the note they were computed from,
 * and an empty optional means there is nothing to change. The last test covers moving a stored
 * position across such an edit.
 */
#include "TovuCore/Recording/NoteTake.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::TextRange;
using platform::toUTF16;
using platform::toUTF8;

// Shared by the tests below, so the path in their note texts must match this one exactly.
const NoteTake take{"Recordings/X/mic.aac"};

// Gives a missing edit its own text, so a test that expected an edit fails with a readable
// difference instead of dereferencing an empty optional.
std::string applied(const std::optional<NoteTextEdit>& edit, const std::string& note) {
    return edit ? toUTF8(edit->applied(toUTF16(note))) : "(none)";
}

TEST(NoteTake, BuildsEmbedsAndBlocks) {
    VoiceMemoSession session;
    session.directoryURL = "/vault/Recordings/X";
    EXPECT_EQ(NoteTake::fromSession(session, "/vault"), take);
    EXPECT_EQ(take.embed(), "![[Recordings/X/mic.aac]]");
    EXPECT_EQ(take.embed(std::string("Plan")), "![[Recordings/X/mic.aac|Plan]]");
    // A title shaped like a size is dropped from the embed, because `cleanTitle` turns it into
    // nothing.
    EXPECT_EQ(take.embed(std::string("1920x1080")), "![[Recordings/X/mic.aac]]");
    EXPECT_EQ(take.block(" \nSaid things\n ", std::nullopt), "![[Recordings/X/mic.aac]]\n\nSaid things");
    EXPECT_EQ(take.block("  ", std::string("T")), "![[Recordings/X/mic.aac|T]]");
}

TEST(NoteTake, CleansTitles) {
    struct Case {
        std::string title;
        std::optional<std::string> cleaned;
    };
    // Cleaning comes in steps whose order shows in the results. In the 79-letter case the run of
    // spaces first shrinks to one, giving 81 characters; the cut at 80 then leaves a trailing
    // space, which is trimmed, so 79 remain. Quotes are peeled in nested pairs, and characters
    // that have a meaning inside an embed are swapped for harmless ones.
    const Case cases[] = {
        {"123", std::nullopt},
        {" 1920x1080 ", std::nullopt},
        {"a|b [c]", "a-b (c)"},
        {"\u201CQuoted\u201D", "Quoted"},
        {"'\"both\"'", "both"},
        {"two\nlines\r\nhere", "two lines here"},
        {"many     spaces", "many spaces"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {std::string(79, 'a') + "   b", std::string(79, 'a')},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteTake::cleanTitle(c.title), c.cleaned) << c.title;
}

TEST(NoteTake, FindsOnlyItsOwnWholeLine) {
    struct Case {
        std::string note;
        bool present;
        std::optional<std::string> title;
    };
    // The embed has to fill its line: a list marker before it or a carriage return after it breaks
    // the match. A longer path with the same beginning is passed over and the search goes on to
    // the next line. A blank title still counts as present but reads as no title.
    const Case cases[] = {
        {"![[Recordings/X/mic.aac]]", true, std::nullopt},
        {"Intro\n![[Recordings/X/mic.aac|Plan]]\nmore", true, "Plan"},
        {"- ![[Recordings/X/mic.aac]]", false, std::nullopt},
        {"![[Recordings/X/mic.aac.bak]]\n![[Recordings/X/mic.aac| Later ]]", true, "Later"},
        {"![[Recordings/X/mic.aac|a]]b]]", false, std::nullopt},
        {"![[Recordings/X/mic.aac]]\r\nText", false, std::nullopt},
        {"![[Recordings/X/mic.aac|  ]]", true, std::nullopt},
        {"![[Recordings/X/mic.aac", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take.isPresent(toUTF16(c.note)), c.present) << c.note;
        EXPECT_EQ(take.title(toUTF16(c.note)), c.title) << c.note;
    }
    // A path that holds a line break can never be a whole line.
    const NoteTake broken{"a\nb/mic.aac"};
    EXPECT_FALSE(broken.isPresent(u"![[a\nb/mic.aac]]"));
}

TEST(NoteTake, SetsATitleOnlyOnce) {
    EXPECT_EQ(
        applied(take.titling(u"A\n![[Recordings/X/mic.aac]]\nB", "New | title"), "A\n![[Recordings/X/mic.aac]]\nB"),
        "A\n![[Recordings/X/mic.aac|New - title]]\nB");
    // A blank title counts as missing, so it may be filled in; a title with text, as in the next
    // check, is never overwritten.
    EXPECT_EQ(applied(take.titling(u"![[Recordings/X/mic.aac|  ]]", "T"), "![[Recordings/X/mic.aac|  ]]"),
              "![[Recordings/X/mic.aac|T]]");
    EXPECT_EQ(take.titling(u"![[Recordings/X/mic.aac|Old]]", "New"), std::nullopt);
    // "42" is cleaned away to nothing, which leaves no title to set.
    EXPECT_EQ(take.titling(u"![[Recordings/X/mic.aac]]", "42"), std::nullopt);
    EXPECT_EQ(take.titling(u"No take", "T"), std::nullopt);
}

TEST(NoteTake, InsertsItsBlockAsAParagraphOfItsOwn) {
    struct Case {
        std::string note;
        std::optional<std::size_t> position;
        std::string result;
    };
    const std::string embed = "![[Recordings/X/mic.aac]]\n\nWords";
    // Without a position the block goes to the end, and existing line breaks count towards the
    // blank line before it. Position 3 in "One line" moves to the end of that line, so the line is
    // not split. Position 0 puts the block in front, and 99 is past the end and acts like the end.
    const Case cases[] = {
        {"", std::nullopt, embed + "\n"},
        {"Text", std::nullopt, "Text\n\n" + embed + "\n"},
        {"Text\n", std::nullopt, "Text\n\n" + embed + "\n"},
        {"Text\n\n", std::nullopt, "Text\n\n" + embed + "\n"},
        {"One line\nTwo", 3, "One line\n\n" + embed + "\n\nTwo"},
        {"One\n\nTwo", 3, "One\n\n" + embed + "\n\nTwo"},
        {"One\n\nTwo", 0, embed + "\n\nOne\n\nTwo"},
        {"One\n\nTwo", 99, "One\n\nTwo\n\n" + embed + "\n"},
    };
    for (const auto& c : cases) {
        const NoteTextEdit edit = take.insertion(" Words ", toUTF16(c.note), c.position, std::nullopt);
        EXPECT_EQ(toUTF8(edit.applied(toUTF16(c.note))), c.result) << c.note;
    }
}

TEST(NoteTake, PutsTranscriptsAndSummariesUnderItsLine) {
    const std::string note = "Intro\n![[Recordings/X/mic.aac]]\nAfter";
    const std::string withText = applied(take.textInsertion(toUTF16(note), "  Hello there \n"), note);
    EXPECT_EQ(withText, "Intro\n![[Recordings/X/mic.aac]]\n\nHello there\n\nAfter");
    // Inserting the same text twice must not duplicate it, so the second call yields no edit.
    EXPECT_EQ(take.textInsertion(toUTF16(withText), "Hello there"), std::nullopt);
    EXPECT_EQ(take.textInsertion(toUTF16(note), " "), std::nullopt);
    EXPECT_EQ(applied(take.textInsertion(u"![[Recordings/X/mic.aac]]", "T"), "![[Recordings/X/mic.aac]]"),
              "![[Recordings/X/mic.aac]]\n\nT\n");
    EXPECT_EQ(applied(take.textInsertion(u"![[Recordings/X/mic.aac]]\n", "T"), "![[Recordings/X/mic.aac]]\n"),
              "![[Recordings/X/mic.aac]]\n\nT\n");
    // Other text under the line does not block the insertion; it is pushed down as a paragraph of
    // its own.
    EXPECT_EQ(applied(take.textInsertion(u"![[Recordings/X/mic.aac]]\n\nOld", "T"), "![[Recordings/X/mic.aac]]\n\nOld"),
              "![[Recordings/X/mic.aac]]\n\nT\n\nOld");

    const auto summary = take.summaryInsertion(toUTF16(note), " Short \n");
    ASSERT_TRUE(summary);
    const std::u16string result = summary->applied(toUTF16(note));
    // `written` refers to the note after the edit, without the trimmed spaces and the added line
    // breaks.
    EXPECT_EQ(result.substr(summary->written.location, summary->written.length), u"Short");
    EXPECT_EQ(take.summaryInsertion(u"nothing here", "S"), std::nullopt);
}

TEST(NoteTake, CarriesPositionsAcrossEdits) {
    // The arguments are a position, the replaced range and the length of the new text. An
    // insertion exactly at the position pushes it along: 5 + 3 = 8.
    EXPECT_EQ(NoteTake::anchor(5, {5, 0}, 3), 8u);
    EXPECT_EQ(NoteTake::anchor(5, {5, 2}, 3), 5u);
    // Position 6 lies inside the replaced range 5 to 7, so it lands at the end of the new text, 5
    // + 3 = 8. The start of a non-empty range, one line up, stays where it is.
    EXPECT_EQ(NoteTake::anchor(6, {5, 2}, 3), 8u);
    EXPECT_EQ(NoteTake::anchor(7, {5, 2}, 3), 8u);
    EXPECT_EQ(NoteTake::anchor(2, {5, 2}, 3), 2u);
    // Behind the range the position shifts by the change in length: 10 - 2 + 0 = 8.
    EXPECT_EQ(NoteTake::anchor(10, {5, 2}, 0), 8u);
}

}  // namespace
}  // namespace tovu
