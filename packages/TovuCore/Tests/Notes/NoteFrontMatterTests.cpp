/*
 * Checks how raw front matter is read into properties, how their kinds are inferred, and how
 * values, links and leftover lines are looked up. Reading keeps file order and duplicate names,
 * while lookups by name answer from the first match. Lines that do not form a supported property
 * are left out of the properties and, unless blank or comments, reported separately. The last test
 * ties reading to editing by running both over several line ends.
 */
#include "TovuCore/Notes/NoteFrontMatter.h"

#include <gtest/gtest.h>

namespace tovu {

// GoogleTest finds this through argument-dependent lookup, so it must stand in tovu itself; inside
// the unnamed namespace below it would not be found and failures would not be printed this way.
void PrintTo(const NoteFrontMatter::Property& property, std::ostream* out) {
    *out << property.name << " = [" << property.rawValue << "] " << NoteFrontMatter::rawValue(property.valueKind);
    // The braces appear for an empty list too, which sets it apart from a property that has no
    // list.
    if (property.listValues) {
        *out << " {";
        for (const auto& item : *property.listValues) *out << "[" << item << "]";
        *out << "}";
    }
    if (property.isBlockText) *out << " block";
}

namespace {

using Kind = NoteFrontMatter::ValueKind;
using Property = NoteFrontMatter::Property;
using Items = std::vector<std::string>;

// The three builders fill a Property in field order: name, raw value, kind, list items, block
// flag. A new or moved field has to be followed here.
Property scalar(std::string name, std::string raw, Kind kind = Kind::text) {
    return {std::move(name), std::move(raw), kind, std::nullopt, false};
}
// The raw value stays empty for a list written as a block. A flow list passes its source text,
// joined to one line.
Property list(std::string name, Items items, std::string raw = "") {
    return {std::move(name), std::move(raw), Kind::list, std::move(items), false};
}
// The text is expected as read, with indentation removed and folding done.
Property block(std::string name, std::string text) {
    return {std::move(name), std::move(text), Kind::text, std::nullopt, true};
}

TEST(NoteFrontMatter, ValueKindsHaveTheirStoredAndOutsideNames) {
    EXPECT_EQ(NoteFrontMatter::valueKindFromRawValue("dateTime"), Kind::dateTime);
    // Stored names must match in case, whereas the outside names below do not mind it. The two
    // sets also differ in words: a list is "multitext" outside.
    EXPECT_EQ(NoteFrontMatter::valueKindFromRawValue("datetime"), std::nullopt);
    EXPECT_EQ(NoteFrontMatter::valueKindFromObsidianName("DateTime"), Kind::dateTime);
    EXPECT_EQ(NoteFrontMatter::valueKindFromObsidianName("multitext"), Kind::list);
    EXPECT_EQ(NoteFrontMatter::valueKindFromObsidianName("list"), std::nullopt);
    EXPECT_EQ(NoteFrontMatter::obsidianName(Kind::aliases), "aliases");
    EXPECT_TRUE(NoteFrontMatter::holdsList(Kind::tags));
    EXPECT_FALSE(NoteFrontMatter::holdsList(Kind::date));
}

TEST(NoteFrontMatter, ReadsHeaderLinesAndTheirValues) {
    struct Case {
        std::string raw;
        std::vector<Property> properties;
    };
    // A plain name ends at a colon followed by a space or the line end, so "10:30: meeting" is
    // named "10:30" and "url:https" is no property; after a quoted name the space may be missing.
    // An open bracket draws in the next lines even without indentation, so the "b: 2" inside the
    // map is not a property but the later "b: 3" is. A list mixed with a nested mapping is dropped
    // as a whole. In a plain value a blank line becomes a line feed, and in a folded block an
    // extra space.
    const Case cases[] = {
        {"title: One\ntitle: Two\n", {scalar("title", "One"), scalar("title", "Two")}},
        {" indented: no\n# comment: no\nkept: yes\n", {scalar("kept", "yes")}},
        {"10:30: meeting\n", {scalar("10:30", "meeting")}},
        {"url:https://example.com\nsite: https://example.com\n", {scalar("site", "https://example.com")}},
        {"\"quoted key\":value\n'it''s': x\n\"say \\\"hi\\\"\": y\n",
         {scalar("quoted key", "value"), scalar("it's", "x"), scalar("say \"hi\"", "y")}},
        {"\"no colon\" : x\n\"open: x\n", {}},
        {"- item\n[a]: b\n{a}: b\n&a: b\n*a: b\n!a: b\n|a: b\n>a: b\n%a: b\n@a: b\n`a: b\n,a: b\n?a: b\n", {}},
        {" : empty key\n:x\n", {}},
        {"note: value # with comment\n", {scalar("note", "value # with comment")}},
        {"tags:\n  - a\n  - \"b c\"\n", {list("tags", {"a", "b c"})}},
        {"nested:\n  - a\n  child: b\nnext: 1\n", {scalar("next", "1", Kind::number)}},
        {"tags:\n- a\n- b\nnext: x\n", {list("tags", {"a", "b"}), scalar("next", "x")}},
        // Blank lines inside a list or block, as many as there are, belong to it.
        {"tags:\n  - a\n   \n  - b\n", {list("tags", {"a", "b"})}},
        {"tags:\n  - a\n\n  - b\n", {list("tags", {"a", "b"})}},
        {"tags:\n  - a\n  b\n", {}},
        {"tags:\n  - a\n    b\n", {list("tags", {"a b"})}},
        {"text: |\n    one\n\n    two\nafter: x\n", {block("text", "one\n\ntwo"), scalar("after", "x")}},
        {"text: |\n    one\n\n\n    two\n", {block("text", "one\n\n\ntwo")}},
        {"text: |\n    one\n\n\nafter: x\n", {block("text", "one"), scalar("after", "x")}},
        {"text: >-\n  one\n  two\n", {block("text", "one two")}},
        {"text: >\n  one\n\n  two\n", {block("text", "one  two")}},
        // Indented lines continue a value, as YAML folds them.
        {"scalar: x\n  indented: folded in\nnext: y\n",
         {scalar("scalar", "x indented: folded in"), scalar("next", "y")}},
        {"scalar: x\n  y\n\n  z\n", {scalar("scalar", "x y\nz")}},
        {"list: [a,\n  \"b, c\",\nd]\nnext: y\n",
         {list("list", {"a", "b, c", "d"}, "[a, \"b, c\", d]"), scalar("next", "y")}},
        {"map: {a: 1,\nb: 2}\nb: 3\n", {scalar("map", "{a: 1, b: 2}"), scalar("b", "3", Kind::number)}},
        {"q: \"a\\\n  b\"\n", {scalar("q", "\"ab\"")}},
        {"empty:\n", {scalar("empty", "")}},
        {"list: []\n", {list("list", {}, "[]")}},
        {"list: [a, ]\n", {list("list", {"a", ""}, "[a, ]")}},
        {"list: [\"a, b\", 'it''s', c]\n", {list("list", {"a, b", "it's", "c"}, "[\"a, b\", 'it''s', c]")}},
        {"list: [\"open, b]\n", {scalar("list", "[\"open, b]")}},
        {"link: [[Target]]\n", {scalar("link", "[[Target]]")}},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteFrontMatter(c.raw).properties(), c.properties) << c.raw;
}

TEST(NoteFrontMatter, InfersKindsFromHowValuesAreWritten) {
    struct Case {
        std::string value;
        Kind kind;
    };
    // The kind follows from the spelling alone. "2024-02-30" is a date because the calendar is not
    // consulted, quotes make anything text, and digits of other scripts count, as the last case
    // shows.
    const Case cases[] = {
        {"42", Kind::number},
        {"-3.5", Kind::number},
        {".5", Kind::number},
        {"1e10", Kind::number},
        {"+7", Kind::number},
        {"1,5", Kind::text},
        {"0x1F", Kind::text},
        {"2024-02-30", Kind::date},
        {"2024-02-03 10:15", Kind::dateTime},
        {"2024-02-03T10:15:30.25+01:00", Kind::dateTime},
        {"2024-02-03T10:15Z", Kind::dateTime},
        {"TRUE", Kind::checkbox},
        {"false", Kind::checkbox},
        {"\"42\"", Kind::text},
        {"'true'", Kind::text},
        {"yes", Kind::text},
        {"null", Kind::text},
        {"~", Kind::text},
        {"", Kind::text},
        {"\u0664\u0662", Kind::number},
    };
    for (const auto& c : cases) {
        const auto properties = NoteFrontMatter("key: " + c.value + "\n").properties();
        // Has to stop the test, because the next line reads the first element.
        ASSERT_EQ(properties.size(), 1u) << c.value;
        EXPECT_EQ(properties[0].valueKind, c.kind) << c.value;
    }
}

TEST(NoteFrontMatter, AnswersValuesOfTheFirstPropertyOfAName) {
    const NoteFrontMatter frontMatter(
        "title: \"A \\\"quoted\\\" \\\\ title\"\nnothing: NULL\ntilde: ~\ntags: [a, b]\ntitle: second\nbody: |\n  x\n  "
        "y\n"
        "Title: other case\nnested:\n  a: b\n");
    EXPECT_EQ(frontMatter.value("title"), "A \"quoted\" \\ title");
    EXPECT_EQ(frontMatter.value("Title"), "other case");
    EXPECT_EQ(frontMatter.value("missing"), std::nullopt);
    // A null is present but reads as empty text; a missing property gives no value at all.
    EXPECT_EQ(frontMatter.value("nothing"), "");
    EXPECT_EQ(frontMatter.value("tags"), "a, b");
    EXPECT_EQ(frontMatter.values("tags"), (Items{"a", "b"}));
    // By name a null still yields one empty item, while items() on the property yields none.
    EXPECT_EQ(frontMatter.values("tilde"), (Items{""}));
    EXPECT_EQ(frontMatter.values("body"), (Items{"x\ny"}));
    EXPECT_EQ(frontMatter.values("missing"), Items{});
    EXPECT_TRUE(frontMatter.containsProperty("title"));
    // The name is found although its value is a nested mapping, whose inner "a" is not a property
    // of its own.
    EXPECT_TRUE(frontMatter.containsProperty("nested"));
    EXPECT_FALSE(frontMatter.containsProperty("a"));

    const auto properties = frontMatter.properties();
    // Index 1 is "nothing: NULL", so null is recognised in capitals too, and its kind is still
    // text.
    EXPECT_TRUE(properties[1].isNull());
    EXPECT_EQ(properties[1].valueKind, Kind::text);
    EXPECT_EQ(properties[1].items(), Items{});
    EXPECT_EQ(properties[3].items(), (Items{"a", "b"}));
}

TEST(NoteFrontMatter, ListsLinkTargetsAndHiddenLines) {
    const NoteFrontMatter frontMatter(
        "up: \"[[Parent Note|Parent]]\"\nshort: \"[[]]\"\nrelated:\n  - \"[[A#Heading]]\"\n  - plain\nup: "
        "\"[[Ignored]]\"\n"
        "nested:\n  key: value\n  # indented comment\n# comment\n\n  stray indented\nodd line\n");
    // The second "up" repeats the first one's target instead of giving "Ignored", because values
    // are looked up by name and the first match answers. The empty link and the plain item give
    // nothing.
    EXPECT_EQ(frontMatter.linkTargets(), (Items{"Parent Note|Parent", "A#Heading", "Parent Note|Parent"}));
    // The given links come first and keep their duplicates. A front matter target is added only if
    // it is not there yet, compared without regard to case, so "Parent Note|Parent" is not added
    // again.
    EXPECT_EQ(NoteFrontMatter::links({"a", "parent note|parent", "a"}, frontMatter),
              (Items{"a", "parent note|parent", "a", "A#Heading"}));
    // Hidden lines keep their indentation. Comments, indented or not, and blank lines are not
    // listed.
    EXPECT_EQ(frontMatter.linesNotShownAsProperties(),
              (Items{"nested:", "  key: value", "  stray indented", "odd line"}));
    EXPECT_FALSE(frontMatter.isEmpty());
    EXPECT_TRUE(NoteFrontMatter(" \n\t\n").isEmpty());
}

TEST(NoteFrontMatter, ReadsLinesEndingInCRLFAsLines) {
    const NoteFrontMatter frontMatter("title: Windows\r\ntags:\r\n  - a\r\n  - b\r\ncount: 3\r\n");
    EXPECT_EQ(frontMatter.properties(), (std::vector<Property>{scalar("title", "Windows"), list("tags", {"a", "b"}),
                                                               scalar("count", "3", Kind::number)}));
}

// The block a note hides is cut at the same line ends it is read at: whatever ends its lines, the
// same properties come out, and an edit leaves every other line with its own line end.
TEST(NoteFrontMatter, ReadsAndEditsLinesAtEveryLineEnd) {
    // The empty last piece makes the joined text finish with a line end.
    const Items lines{"title: Windows", "tags:", "  - a", "  - b", "summary: |", "  one", "  two", "count: 3", ""};
    // Puts the line end between the pieces and not after the last one.
    const auto joinedWith = [&](std::string_view end, const Items& pieces) {
        std::string text;
        for (std::size_t index = 0; index < pieces.size(); ++index)
            text += pieces[index] + (index + 1 < pieces.size() ? std::string(end) : "");
        return text;
    };
    // LF, CR LF, CR, next line (U+0085) and paragraph separator (U+2029), the last two as UTF-8
    // bytes.
    for (const std::string_view end : {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA9"}) {
        // Prints the line end in escaped form, as it would be invisible in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const NoteFrontMatter frontMatter(joinedWith(end, lines));
        // The lines of the block text are joined by a line feed whatever ended them in the source.
        EXPECT_EQ(frontMatter.properties(),
                  (std::vector<Property>{scalar("title", "Windows"), list("tags", {"a", "b"}),
                                         block("summary", "one\ntwo"), scalar("count", "3", Kind::number)}));
        EXPECT_EQ(frontMatter.tags(), (Items{"a", "b"}));
        EXPECT_TRUE(frontMatter.linesNotShownAsProperties().empty());

        // The rewritten line ends in a line feed; every other line keeps its own line end.
        EXPECT_EQ(frontMatter.setting("count", "4", Kind::number).rawContent(),
                  joinedWith(end, {"title: Windows", "tags:", "  - a", "  - b", "summary: |", "  one", "  two", ""}) +
                      "count: 4\n");
        // A rename, unlike setting, keeps the line end of the line it changes.
        EXPECT_EQ(
            frontMatter.renaming("title", "name")->rawContent(),
            std::string("name: Windows") + std::string(end) + joinedWith(end, Items(lines.begin() + 1, lines.end())));
        EXPECT_EQ(frontMatter.removing("tags").rawContent(),
                  joinedWith(end, {"title: Windows", "summary: |", "  one", "  two", "count: 3", ""}));
        // An appended line also ends in a line feed, whatever the lines before it use.
        EXPECT_EQ(frontMatter.setting("new", "x", Kind::text).rawContent(), joinedWith(end, lines) + "new: x\n");
    }
}

}  // namespace
}  // namespace tovu
