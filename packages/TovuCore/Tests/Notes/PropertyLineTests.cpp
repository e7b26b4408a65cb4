/*
 * Turns short pieces of front matter into the property line shown for a note, and compares its
 * items, tags and count of hidden lines with what is expected. Whole lines go through the helper
 * line, which parses the raw text and hands it to PropertyLine::make with the declared types and
 * the note's title; single values go straight to PropertyLine::token. Dates depend on a time zone,
 * so those tests pin Berlin or pass a Berlin calendar. The last test rewrites a stored value for
 * another kind and compares the raw text that results.
 */
#include "TovuCore/Notes/PropertyDate.h"
#include "TovuCore/Notes/PropertyLine.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = NoteFrontMatter::ValueKind;
using Line = PropertyLine;
using Tokens = std::vector<Line::Token>;

// raw holds the front matter without fence lines. The default title matters, because a title
// property that repeats the note's title is left out of the line.
Line line(const std::string& raw, const PropertyTypes& types = {}, const std::string& title = "Note") {
    return Line::make(NoteFrontMatter(raw), title, types);
}

std::vector<std::string> names(const Line& shown) {
    std::vector<std::string> result;
    for (const auto& item : shown.items) result.push_back(item.name);
    return result;
}

Line::Token text(const std::string& value) { return Line::TextToken{value}; }

// Declared kinds beat names: tags is declared as text, so "a, b" stays one tag, while keywords is
// declared as tags, so '#X' loses its mark and then drops out as a repeat of x. The title " note "
// is left out because it equals "Note" once trimmed and compared without case.
TEST(PropertyLine, SetsTagsApartAndSkipsKeysShownElsewhere) {
    const PropertyTypes types(std::map<std::string, Kind>{{"tags", Kind::text}, {"keywords", Kind::tags}});
    const Line shown = line(
        "tags: a, b\nkeywords: [x, '#X']\nAliases: [n]\ncssclass: wide\nSOURCE_RECORDING: r\nMeeting_Start: t\n"
        "type: voice-memo\nType: 'Meeting'\ntitle: \" note \"\nproject: Tovu\n",
        types);
    EXPECT_EQ(shown.tags, (std::vector<std::string>{"a, b", "x"}));
    EXPECT_EQ(names(shown), std::vector<std::string>{"project"});
    // type and title are skipped for their values, not for their names: project is an ordinary
    // type and Other is not the note's title, so both show.
    EXPECT_EQ(names(line("type: project\ntitle: Other\n")), (std::vector<std::string>{"type", "title"}));
}

TEST(PropertyLine, ShowsAFewTokensAndCountsTheRest) {
    const Line shown = line("five: [a, b, c, d, e]\nblank: \"  \"\n");
    // The whitespace-only property yields no item, hence one item from two keys. Of the five
    // values three become tokens and two are counted, while fullText keeps them all.
    ASSERT_EQ(shown.items.size(), 1u);
    EXPECT_EQ(shown.items[0].fullText, "a, b, c, d, e");
    EXPECT_EQ(shown.items[0].value, Line::Value(Line::Tokens{{text("a"), text("b"), text("c")}, 2}));
    EXPECT_EQ(line("only: \" \"\n").items.size(), 0u);
}

TEST(PropertyLine, ShowsDatesAndCheckboxesWhenTheValuesFit) {
    // The expected seconds hold for this zone: midnight of 2024-03-01 in Berlin is 23:00 UTC on
    // the day before, which is 1709247600.
    tovu::testing::PinnedTimeZone zone("Europe/Berlin", "en_US");
    const PropertyTypes types(std::map<std::string, Kind>{{"due", Kind::date}, {"done", Kind::checkbox}});
    const Line shown = line("due: 2024-03-01\nwhen: 2024-03-01 10:30\ndone: TRUE\n", types);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[0].value, Line::Value(Line::DateValue{Date::fromUnix(1709247600), false}));
    EXPECT_EQ(shown.items[1].value, Line::Value(Line::DateValue{Date::fromUnix(1709285400), true}));
    EXPECT_EQ(shown.items[2].value, Line::Value(Line::Checkbox{true}));

    EXPECT_EQ(line("done: False\n", types).items[0].value, Line::Value(Line::Checkbox{false}));
    // A declared kind applies just where the value can be read as that kind; otherwise the item
    // falls back to plain text and the words stay visible.
    const Line misfits = line("due: 01/03/2024\ndone: yes\n", types);
    EXPECT_EQ(misfits.items[0].kind, Kind::text);
    EXPECT_EQ(misfits.items[0].value, Line::Value(Line::Tokens{{text("01/03/2024")}, 0}));
    EXPECT_EQ(misfits.items[1].value, Line::Value(Line::Tokens{{text("yes")}, 0}));
    const Line list = line("due: [2024-03-01, 2024-03-02]\n", types);
    EXPECT_EQ(list.items[0].kind, Kind::list);
    // Without a declaration the kind follows the shape of the text, not the calendar, so month 13
    // and day 45 still read as a date.
    EXPECT_EQ(line("due: 2024-13-45\n").items[0].kind, Kind::date);
}

TEST(PropertyLine, ReadsLinksAndMailAddressesAsTokens) {
    EXPECT_EQ(Line::token("[[Target|Label]]"), Line::Token(Line::NoteToken{"Target", "Label"}));
    // A blank label falls back to the target, but a blank target, as in the next case, leaves
    // nothing to open and the whole text stays as written.
    EXPECT_EQ(Line::token("[[Target|  ]]"), Line::Token(Line::NoteToken{"Target", "Target"}));
    EXPECT_EQ(Line::token("[[ |x]]"), text("[[ |x]]"));
    EXPECT_EQ(Line::token("[Site](https://example.com/a)"),
              Line::Token(Line::WebToken{*platform::URL::parse("https://example.com/a"), "Site"}));
    EXPECT_EQ(Line::token(" https://www.example.com/x "),
              Line::Token(Line::WebToken{*platform::URL::parse("https://www.example.com/x"), "example.com"}));
    EXPECT_EQ(Line::token("ftp://example.com"), text("ftp://example.com"));
    EXPECT_EQ(Line::token("ann@example.org"), Line::Token(Line::MailToken{"ann@example.org"}));
    EXPECT_EQ(Line::token("ann@example"), text("ann@example"));
}

TEST(PropertyLine, CountsHiddenLines) {
    const Line shown = line("nested:\n  a: b\n");
    // The key line and its indented child both count as hidden, and hidden lines alone are enough
    // to keep the line from being empty.
    EXPECT_EQ(shown.unshownLineCount, 2u);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(line("").isEmpty());
}

TEST(PropertyDate, ReadsAndWritesDatesInTheCalendarsZone) {
    const platform::Calendar berlin(platform::TimeZone::named("Europe/Berlin"), "en_US");
    using Parsed = PropertyDate::Parsed;
    EXPECT_EQ(PropertyDate::parse(" 2024-03-01 ", berlin), (Parsed{Date::fromUnix(1709247600), false}));
    // A written offset decides the instant; without one the calendar's zone does. So 10:30+01:00,
    // 09:30Z and a plain 10:30 in Berlin all mean 1709285400.
    EXPECT_EQ(PropertyDate::parse("2024-03-01T10:30:00+01:00", berlin), (Parsed{Date::fromUnix(1709285400), true}));
    EXPECT_EQ(PropertyDate::parse("2024-03-01T09:30Z", berlin), (Parsed{Date::fromUnix(1709285400), true}));
    EXPECT_EQ(PropertyDate::parse("2024-03-01T10:30:00.250+0100", berlin),
              (Parsed{Date::fromUnix(1709285400.25), true}));
    EXPECT_EQ(PropertyDate::parse("2024-03-01 10:30:15", berlin), (Parsed{Date::fromUnix(1709285415), true}));
    EXPECT_EQ(PropertyDate::parse("2024-03-01T25:30", berlin), std::nullopt);
    EXPECT_EQ(PropertyDate::parse("01/03/2024", berlin), std::nullopt);
    EXPECT_EQ(PropertyDate::written(Date::fromUnix(1709285415), true, berlin), "2024-03-01T10:30:15");
    EXPECT_EQ(PropertyDate::written(Date::fromUnix(1709285415), false, berlin), "2024-03-01");
}

TEST(NoteFrontMatterConverting, RewritesOneValueForAnotherKind) {
    struct Case {
        std::string raw;
        Kind kind;
        std::string expected;
    };
    // A value that cannot be converted without loss stays exactly as it was, such as "12 kg" as a
    // number or two entries as text. Splitting "a, #b,, c" drops the empty piece; tags lose the
    // "#", while a list keeps it and must quote it, since a bare "#" would start a YAML comment.
    const Case cases[] = {
        {"w: 12 kg\n", Kind::number, "w: 12 kg\n"},
        {"w: 12\n", Kind::number, "w: 12\n"},
        {"w: \"12\"\n", Kind::number, "w: 12\n"},
        {"w:\n", Kind::date, "w:\n"},
        {"w: TRUE\n", Kind::checkbox, "w: true\n"},
        {"w: [1]\n", Kind::number, "w: [1]\n"},
        {"t: a, #b,, c\n", Kind::tags, "t:\n  - a\n  - b\n  - c\n"},
        {"t: a, #b,, c\n", Kind::list, "t:\n  - a\n  - \"#b\"\n  - c\n"},
        {"t: [a, b]\n", Kind::list, "t: [a, b]\n"},
        {"t: [a]\n", Kind::text, "t: a\n"},
        {"t: []\n", Kind::text, "t:\n"},
        {"t: [a, b]\n", Kind::text, "t: [a, b]\n"},
        {"b: |\n  x\n", Kind::list, "b: |\n  x\n"},
    };
    // The key is taken from the first character of raw, so each case needs a one-letter key at its
    // start.
    for (const auto& c : cases)
        EXPECT_EQ(NoteFrontMatter(c.raw).converting(c.raw.substr(0, 1), c.kind).rawContent(), c.expected) << c.raw;
}

}  // namespace
}  // namespace tovu
