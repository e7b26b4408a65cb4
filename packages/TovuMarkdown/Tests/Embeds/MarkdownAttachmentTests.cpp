/*
 * Checks how a file becomes an embed in Markdown: the kind its extension gives, the link written
 * for its name, and the change to text and selection when embeds are inserted or removed. The edit
 * tests compare the text after the edit is applied and the selection it carries, not the edit's
 * own parts. Positions and lengths there count UTF-16 code units, since they index a u16string,
 * while file names and links are plain strings.
 */
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// The kind comes from the last path component without its "#" fragment, and letter case is
// ignored: "paper.pdf#page=3" is a PDF, and the dot in "Folder.v2/Note" belongs to the folder, so
// that source is a note. A name with no extension is a note, ".hidden" included, while an
// extension that stands for no other kind gives a plain file.
TEST(MarkdownEmbedKindTests, tellsTheKindByExtension) {
    const std::pair<std::string, MarkdownEmbedKind> cases[] = {
        {"photo.PNG", MarkdownEmbedKind::image},     {"a/b/song.mp3", MarkdownEmbedKind::audio},
        {"clip.webm", MarkdownEmbedKind::video},     {"paper.pdf#page=3", MarkdownEmbedKind::pdf},
        {"Note", MarkdownEmbedKind::note},           {"Note.md", MarkdownEmbedKind::note},
        {"Note.md#Head", MarkdownEmbedKind::note},   {"data.csv", MarkdownEmbedKind::file},
        {"archive.zz9", MarkdownEmbedKind::file},    {".hidden", MarkdownEmbedKind::note},
        {"Folder.v2/Note", MarkdownEmbedKind::note}, {"x.jpeg#frag", MarkdownEmbedKind::image},
    };
    for (const auto& [source, kind] : cases) {
        EXPECT_EQ(MarkdownEmbedKinds::rawValue(MarkdownEmbedKinds::of(source)), MarkdownEmbedKinds::rawValue(kind))
            << source;
    }
}

TEST(MarkdownAttachmentTests, embedsFilesInTheWikiFormUnlessThatBreaks) {
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/My Paper.pdf"), "![[Attachments/My Paper.pdf]]");
    // An image takes the Markdown form, where spaces and parentheses need a backslash, or the
    // target would end at the first of them. The PDF above keeps its space unescaped because "]]"
    // ends a wiki link.
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/my photo (1).png"),
              "![](Attachments/my\\ photo\\ \\(1\\).png)");
    // In a wiki link "|" starts the title and "]]" closes the link, so a name holding either falls
    // back to the Markdown form.
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/a|b.pdf"), "![](Attachments/a|b.pdf)");
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/a]]b.txt"), "![](Attachments/a]]b.txt)");
}

TEST(MarkdownAttachmentTests, picksTheFileTypeAndName) {
    // A file URL wins over a plain URL even when it is listed after it.
    EXPECT_EQ(MarkdownAttachment::fileType({"public.url", "public.file-url"}), "public.file-url");
    // Text, URLs and property lists are passed over for real file content, wherever that stands in
    // the list; with nothing else on offer the answer is nullopt.
    EXPECT_EQ(
        MarkdownAttachment::fileType({"public.url", "public.plain-text", "com.apple.property-list", "public.jpeg"}),
        "public.jpeg");
    EXPECT_EQ(MarkdownAttachment::fileType({"org.example.unknown", "com.adobe.pdf"}), "com.adobe.pdf");
    EXPECT_EQ(MarkdownAttachment::fileType({"public.plain-text", "public.url"}), std::nullopt);

    // The type's extension is added just where the name has none, so "Scan.tiff" stays as it is
    // even for a PDF. An empty name counts as no name.
    EXPECT_EQ(MarkdownAttachment::preferredNameFrom(std::string("Scan"), "com.adobe.pdf"), "Scan.pdf");
    EXPECT_EQ(MarkdownAttachment::preferredNameFrom(std::string("Scan.tiff"), "com.adobe.pdf"), "Scan.tiff");
    EXPECT_EQ(MarkdownAttachment::preferredNameFrom(std::string("Scan"), "org.example.unknown"), "Scan");
    EXPECT_EQ(MarkdownAttachment::preferredNameFrom(std::string(""), "com.adobe.pdf"), std::nullopt);
    EXPECT_EQ(MarkdownAttachment::preferredNameFrom(std::nullopt, "com.adobe.pdf"), std::nullopt);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;
using platform::Utf16Range;

TEST(MarkdownAttachmentEditTests, insertsEmbedsAsABlockOfTheirOwn) {
    struct Case {
        std::u16string text;
        Utf16Range selection;
        std::vector<std::string> names;
        std::u16string result;
        int64_t caret;
    };
    // The caret lands after the inserted text. In the first case that is 5 for "Intro", 1 for the
    // line break, 10 for the first embed, 1 for its break, 13 for the second and 2 for the closing
    // breaks: 32. In the third the break already at offset 4 serves as the blank line, so the
    // caret is at 4 + 10 + 1 = 15. A selection past the end, such as {99, 7}, is pulled back to
    // the end.
    const Case cases[] = {
        {u"Intro", {5, 0}, {"a.pdf", "b c.png"}, u"Intro\n![[a.pdf]]\n![](b\\ c.png)\n\n", 32},
        {u"one two", {3, 1}, {"a.pdf"}, u"one\n![[a.pdf]]\n\ntwo", 16},
        {u"one\n\ntwo", {4, 0}, {"a.pdf"}, u"one\n![[a.pdf]]\n\ntwo", 15},
        {u"", {0, 0}, {"a.pdf"}, u"![[a.pdf]]\n\n", 12},
        {u"abc", {99, 7}, {"a.pdf"}, u"abc\n![[a.pdf]]\n\n", 16},
    };
    for (const auto& c : cases) {
        const auto edit = MarkdownAttachment::editInserting(c.names, c.text, c.selection);
        EXPECT_EQ(toUTF8(edit.applied(c.text)), toUTF8(c.result)) << toUTF8(c.text);
        EXPECT_EQ(edit.selectedRange, (Utf16Range{c.caret, 0})) << toUTF8(c.text);
    }
}

TEST(MarkdownAttachmentEditTests, removesTheEmbedLineAndOneBlankLine) {
    struct Case {
        std::u16string text;
        std::u16string embed;
        Utf16Range selection;
        std::u16string result;
        Utf16Range newSelection;
    };
    // With blank lines on both sides, one goes with the embed: the first case loses 10 + 2 units,
    // so the caret moves from 16 to 4. With text right above, the blank line below stays to keep
    // the paragraphs apart. A selection loses the part that was removed: {2, 9} covers 2 to 11,
    // the removal starts at 3, and {2, 1} is left.
    const Case cases[] = {
        {u"a\n\n![[x.pdf]]\n\nb", u"![[x.pdf]]", {16, 0}, u"a\n\nb", {4, 0}},
        {u"![[x.pdf]]\n\nb", u"![[x.pdf]]", {0, 13}, u"b", {0, 1}},
        {u"a\n![[x.pdf]]\n\nb", u"![[x.pdf]]", {5, 0}, u"a\n\nb", {2, 0}},
        {u"a\n\n![[x.pdf]]", u"![[x.pdf]]", {1, 0}, u"a\n\n", {1, 0}},
        {u"a\n\n![[x.pdf]]\n", u"![[x.pdf]]", {2, 9}, u"a\n\n", {2, 1}},
    };
    for (const auto& c : cases) {
        const auto at = static_cast<int64_t>(c.text.find(c.embed));
        const auto edit =
            MarkdownAttachment::editRemovingEmbed({at, static_cast<int64_t>(c.embed.size())}, c.text, c.selection);
        EXPECT_EQ(toUTF8(edit.applied(c.text)), toUTF8(c.result)) << toUTF8(c.text);
        EXPECT_EQ(edit.selectedRange, c.newSelection) << toUTF8(c.text);
    }
}

TEST(MarkdownAttachmentEditTests, namesFilesAfterTheirLastComponent) {
    EXPECT_EQ(MarkdownAttachment::fromFile("/tmp/x/My Scan.pdf").preferredName, "My Scan.pdf");
    // A name passed in takes precedence over the one in the path.
    EXPECT_EQ(MarkdownAttachment::fromFile("/tmp/x/My Scan.pdf", "Other.pdf").preferredName, "Other.pdf");
}

}  // namespace
}  // namespace tovu
