/*
 * Checks edits to front matter and the document that carries it. Each edit returns a new value and
 * leaves its source as it was, so a document changes only when the result is assigned back to its
 * front matter. Edits work on the raw text: lines outside the edited property keep their spelling,
 * comments and line ends. Parsing a document and rendering it unedited must give the same bytes.
 */
#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteFrontMatter.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = NoteFrontMatter::ValueKind;
using Items = std::vector<std::string>;

// Runs one edit from raw text to raw text, so the tables can compare exact output, quotes and line
// ends included.
std::string set(const std::string& raw, const std::string& name, const std::string& value, Kind kind) {
    return NoteFrontMatter(raw).setting(name, value, kind).rawContent();
}

TEST(NoteFrontMatterEditing, SettingRewritesOnlyThePropertysLines) {
    struct Case {
        std::string raw;
        std::string name;
        std::string value;
        // The kind steers the writing: the text "42" is quoted to stay text, while a number is
        // written plain even if it is none, as long as it holds no line break.
        Kind kind;
        std::string expected;
    };
    // An existing property is rewritten in place and a missing one is appended, after a line feed
    // if the last line lacks one. Text is quoted when YAML readers could take it for something
    // else, such as "yes", "0x1F" or a date; names follow the same rule. A checkbox is true just
    // for "true" in any case, and empty stays empty. A flow list stays a flow list here, whereas a
    // new list or a former scalar is written as a block. The string with a NUL needs its length of
    // 6, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"a: 1\n# note\nb: old\n\n# c\n  odd\nc: 3\n", "b", "new", Kind::text,
         "a: 1\n# note\nb: new\n\n# c\n  odd\nc: 3\n"},
        // Every line of the value goes: continuation lines, blank lines inside it, a flow list's rest.
        {"a: 1\nb: old\n  wrapped\n\n  more\n\nc: 3\n", "b", "new", Kind::text, "a: 1\nb: new\n\nc: 3\n"},
        {"b: [x,\ny]\nc: 3\n", "b", "p, q", Kind::list, "b: [p, q]\nc: 3\n"},
        {"b:\n  x: 1\nc: 3\n", "b", "flat", Kind::text, "b: flat\nc: 3\n"},
        {"a: 1", "b", "x", Kind::text, "a: 1\nb: x\n"},
        {"a: 1\n", "b", "x", Kind::text, "a: 1\nb: x\n"},
        {"", "b", "x", Kind::text, "b: x\n"},
        {"", "t", "two words", Kind::text, "t: \"two words\"\n"},
        {"", "t", "42", Kind::text, "t: \"42\"\n"},
        {"", "t", "2024-01-02", Kind::text, "t: \"2024-01-02\"\n"},
        {"", "t", "hello_world.md", Kind::text, "t: hello_world.md\n"},
        {"", "t", "yes", Kind::text, "t: \"yes\"\n"},
        {"", "t", "Off", Kind::text, "t: \"Off\"\n"},
        {"", "t", "~", Kind::text, "t: \"~\"\n"},
        {"", "t", "-dash", Kind::text, "t: \"-dash\"\n"},
        {"", "t", "@handle", Kind::text, "t: \"@handle\"\n"},
        {"", "t", "mail@example.com", Kind::text, "t: mail@example.com\n"},
        {"", "t", "0x1F", Kind::text, "t: \"0x1F\"\n"},
        {"", "t", "1_000", Kind::text, "t: \"1_000\"\n"},
        {"", "t", ".inf", Kind::text, "t: \".inf\"\n"},
        {"", "0o17", "x", Kind::text, "\"0o17\": x\n"},
        {"", "t", "caf\u00E9", Kind::text, "t: \"caf\u00E9\"\n"},
        {"", "t", "say \"hi\" \\ there", Kind::text, "t: \"say \\\"hi\\\" \\\\ there\"\n"},
        {"", "t", "  ", Kind::text, "t:\n"},
        {"", "n", "not a number", Kind::number, "n: not a number\n"},
        {"", "c", "Yes", Kind::checkbox, "c: false\n"},
        {"", "c", "TRUE", Kind::checkbox, "c: true\n"},
        {"", "c", "", Kind::checkbox, "c:\n"},
        {"", "d", " 2024-03-01 ", Kind::date, "d: 2024-03-01\n"},
        {"", "l", "a, b, c", Kind::list, "l:\n  - a\n  - b\n  - c\n"},
        {"l: [x]\nz: 1\n", "l", "a, b", Kind::tags, "l: [a, b]\nz: 1\n"},
        {"l:\n  - x\nz: 1\n", "l", "a, b", Kind::list, "l:\n  - a\n  - b\nz: 1\n"},
        {"l: x\n", "l", "a, b", Kind::aliases, "l:\n  - a\n  - b\n"},
        {"", "l", "", Kind::list, "l: []\n"},
        {"", "l", "[\"a, b\", c]", Kind::list, "l:\n  - \"a, b\"\n  - c\n"},
        {"", "true", "x", Kind::text, "\"true\": x\n"},
        {"", "42", "x", Kind::text, "\"42\": x\n"},
        {"", "time: 10", "x", Kind::text, "\"time: 10\": x\n"},
        {"", "trailing ", "x", Kind::text, "\"trailing \": x\n"},
        {"", "My key/sub-part.v2", "x", Kind::text, "My key/sub-part.v2: x\n"},
        {"a: 1\na: 2\n", "a", "3", Kind::number, "a: 3\na: 2\n"},
        // Line breaks and control characters are written as escapes: raw, they would start new
        // properties or make YAML readers refuse the block.
        {"", "t", "one\nevil: injected", Kind::text, "t: \"one\\nevil: injected\"\n"},
        {"", "n", "1\r\nevil: x", Kind::number, "n: \"1\\r\\nevil: x\"\n"},
        {"", "key\u2028evil", "x", Kind::text, "\"key\\Levil\": x\n"},
        {"", "l", "a\u0085b, c", Kind::list, "l:\n  - \"a\\Nb\"\n  - c\n"},
        {"", "t", "\x07\x1B\x7F\u0080\u009F\x01\tend", Kind::text, "t: \"\\a\\e\\x7F\\x80\\x9F\\x01\tend\"\n"},
        {"", "t", std::string("a\0b\uFFFE", 6), Kind::text, "t: \"a\\0b\\uFFFE\"\n"},
        {"", "2024-01-02", "x", Kind::text, "\"2024-01-02\": x\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(set(c.raw, c.name, c.value, c.kind), c.expected) << c.raw << " / " << c.name;
}

TEST(NoteFrontMatterEditing, SettingAListWritesExactlyTheItems) {
    // Unlike setting, which splits and trims the text of an editor field, this takes the items as
    // given. Outer spaces, an empty item and a comma inside an item survive because they are
    // quoted. Here the former flow list comes out as a block.
    EXPECT_EQ(NoteFrontMatter("l: [x]\n").settingList("l", {" a ", "", "b, c"}).rawContent(),
              "l:\n  - \" a \"\n  - \"\"\n  - \"b, c\"\n");
    // An empty list is written as [], since a bare "l:" would read back as an empty text.
    EXPECT_EQ(NoteFrontMatter("a: 1\n").settingList("l", {}).rawContent(), "a: 1\nl: []\n");
    EXPECT_EQ(NoteFrontMatter("").settingList("l", {"line\nbreak"}).rawContent(), "l:\n  - \"line\\nbreak\"\n");
}

TEST(NoteFrontMatterEditing, RemovesAndRenamesOnlyTheFirstProperty) {
    const NoteFrontMatter frontMatter("a: 1\nlist:\n  - x\n  - y\na: 2\n# c\n");
    EXPECT_EQ(frontMatter.removing("a").rawContent(), "list:\n  - x\n  - y\na: 2\n# c\n");
    // The item lines go along with the header; otherwise they would be left behind as part of "a".
    EXPECT_EQ(frontMatter.removing("list").rawContent(), "a: 1\na: 2\n# c\n");
    EXPECT_EQ(frontMatter.removing("missing").rawContent(), frontMatter.rawContent());

    EXPECT_EQ(frontMatter.renaming("list", "items")->rawContent(), "a: 1\nitems:\n  - x\n  - y\na: 2\n# c\n");
    // Just the name is replaced. The spacing, the quotes and the comment after the colon stay as
    // typed.
    EXPECT_EQ(NoteFrontMatter("old:   'v' # c\n").renaming("old", "new key")->rawContent(), "new key:   'v' # c\n");
    // "yes" is quoted because YAML 1.1 readers take it for a boolean. The CR LF of the renamed
    // line stays.
    EXPECT_EQ(NoteFrontMatter("old: v\r\nz: 1\r\n").renaming("old", "yes")->rawContent(), "\"yes\": v\r\nz: 1\r\n");
    // A rename is refused with no value, not with an unchanged copy, so callers must check the
    // result. The reasons are a name already taken, a leading "#", a blank name and a property
    // that does not exist.
    EXPECT_EQ(frontMatter.renaming("list", "a"), std::nullopt);
    EXPECT_EQ(frontMatter.renaming("list", "#tag"), std::nullopt);
    EXPECT_EQ(frontMatter.renaming("list", "   "), std::nullopt);
    EXPECT_EQ(frontMatter.renaming("missing", "b"), std::nullopt);
    // The new name is trimmed before it is compared, so a rename to the same name succeeds and is
    // not taken for a clash with itself.
    EXPECT_EQ(frontMatter.renaming("list", "  list  "), frontMatter);

    EXPECT_TRUE(NoteFrontMatter::isValidName("a b"));
    // The check itself does not trim, so a name that renaming would accept after trimming fails
    // here.
    EXPECT_FALSE(NoteFrontMatter::isValidName(" a"));
    EXPECT_FALSE(NoteFrontMatter::isValidName("a\nb"));
    EXPECT_FALSE(NoteFrontMatter::isValidName("#a"));
}

TEST(NoteFrontMatterEditing, RendersTheBlockWithItsDelimiters) {
    EXPECT_EQ(NoteFrontMatter("a: 1").rendered(), "---\na: 1\n---\n");
    EXPECT_EQ(NoteFrontMatter("a: 1\n").rendered(), "---\na: 1\n---\n");
    // Blank content gives no delimiters at all, so a note without properties gets no empty block.
    EXPECT_EQ(NoteFrontMatter("\n \n").rendered(), "");
    EXPECT_EQ(NoteFrontMatter("a: 1").replacingRawContent("b: 2").rawContent(), "b: 2\n");
    EXPECT_EQ(NoteFrontMatter("a: 1").replacingRawContent("").rawContent(), "");
}

TEST(NoteFrontMatterEditing, EditorValuesReadBackWithTheirKind) {
    const auto properties = NoteFrontMatter("l: [a, \"b, c\"]\nm: [a, b]\ns: \"quoted\"\n").properties();
    // A plain "a, b, c" would read back as three items. The flow form with quotes is used because
    // an item holds a comma; the next property has none and gets the simple form.
    EXPECT_EQ(properties[0].editorValue(), "[a, \"b, c\"]");
    EXPECT_EQ(properties[1].editorValue(), "a, b");
    EXPECT_EQ(properties[2].editorValue(), "quoted");
    // The round trip that matters: what the editor shows, saved unchanged, must give the same two
    // items.
    const auto written = NoteFrontMatter("").setting("l", properties[0].editorValue(), Kind::list);
    EXPECT_EQ(written.values("l"), (Items{"a", "b, c"}));
}

TEST(EditableNoteDocument, SplitsByParagraphsAndRendersBack) {
    struct Case {
        std::string markdown;
        std::string raw;
        std::string body;
    };
    // The raw part leaves out the delimiter lines, and the body keeps the blank line after the
    // block, which NoteDocument::split drops. A byte-order mark before a real block is in neither
    // part but must come back when rendering; without a block it stays in the body.
    const Case cases[] = {
        {"---\na: 1\n---\n\nBody\n", "a: 1\n", "\nBody\n"},
        {"---\r\na: 1\r\n---\r\nBody", "a: 1\r\n", "Body"},
        {"---\ra: 1\r---\rBody", "a: 1\r", "Body"},
        {"---\na: 1\n---", "a: 1\n", ""},
        {"---", "", "---"},
        {"--- \na: 1\n---\n", "", "--- \na: 1\n---\n"},
        {"\xEF\xBB\xBF---\na: 1\n---\n", "a: 1\n", ""},
        {"\xEF\xBB\xBF---\r\na: 1\r\n---\r\nBody", "a: 1\r\n", "Body"},
        {"\xEF\xBB\xBF--- \na: 1\n---\n", "", "\xEF\xBB\xBF--- \na: 1\n---\n"},
        {"---\na: 1\n...\nb: 2\n", "", "---\na: 1\n...\nb: 2\n"},
        {"---\n---\nBody", "", "Body"},
        {"---\n", "", "---\n"},
        {"\xEF\xBB\xBF---\n---\n", "", ""},
        {"---\n\xF0\x9F\x93\x9D: 1\n---\n" + std::string(100, 'x'), "\xF0\x9F\x93\x9D: 1\n", std::string(100, 'x')},
    };
    for (const auto& c : cases) {
        const EditableNoteDocument document(c.markdown);
        EXPECT_EQ(document.frontMatter.rawContent(), c.raw) << c.markdown;
        EXPECT_EQ(document.body, c.body) << c.markdown;
        // Holds even for an empty block, for foreign line ends and for a closing line without a
        // line end, so opening and saving a note does not alter it.
        EXPECT_EQ(document.rendered(), c.markdown) << c.markdown;
        // Read alone, without the body, the front matter is the same.
        EXPECT_EQ(EditableNoteDocument::frontMatterOf(c.markdown), document.frontMatter) << c.markdown;
    }
}

TEST(EditableNoteDocument, RendersEditedDocuments) {
    EditableNoteDocument crlf("---\r\na: 1\r\nb: 2\r\n---\r\nBody\r\n");
    crlf.frontMatter = crlf.frontMatter.setting("a", "3", Kind::number);
    // The edited line ends in LF while its neighbours and both delimiters keep CR LF.
    EXPECT_EQ(crlf.rendered(), "---\r\na: 3\nb: 2\r\n---\r\nBody\r\n");

    EditableNoteDocument emptied("---\na: 1\n---\nBody");
    emptied.frontMatter = emptied.frontMatter.removing("a");
    // Removing the last property removes the delimiters too. An empty block that was there from
    // the start and not edited is kept.
    EXPECT_EQ(emptied.rendered(), "Body");

    EditableNoteDocument closedAtEnd("---\na: 1\n---");
    closedAtEnd.body = "Body";
    // The closing line had no line end. One is added once a body follows, or the text would read
    // "---Body" and the block would no longer close.
    EXPECT_EQ(closedAtEnd.rendered(), "---\na: 1\n---\nBody");

    const EditableNoteDocument made(NoteFrontMatter("a: 1"), "Body");
    EXPECT_EQ(made.rendered(), "---\na: 1\n---\nBody");
    EXPECT_EQ(EditableNoteDocument(NoteFrontMatter(" \n"), "Body").rendered(), "Body");
    // A parsed document equals one built from the same parts.
    EXPECT_EQ(EditableNoteDocument("---\na: 1\n---\nBody"), EditableNoteDocument(NoteFrontMatter("a: 1\n"), "Body"));
}

}  // namespace
}  // namespace tovu
