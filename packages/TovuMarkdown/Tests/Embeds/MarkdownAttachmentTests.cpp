#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedKind.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(MarkdownEmbedKindTests, tellsTheKindByExtension) {
    const std::pair<std::string, MarkdownEmbedKind> cases[] = {
        {"photo.PNG", MarkdownEmbedKind::image},       {"a/b/song.mp3", MarkdownEmbedKind::audio},
        {"clip.webm", MarkdownEmbedKind::video},       {"paper.pdf#page=3", MarkdownEmbedKind::pdf},
        {"Note", MarkdownEmbedKind::note},             {"Note.md", MarkdownEmbedKind::note},
        {"Note.md#Head", MarkdownEmbedKind::note}, {"data.csv", MarkdownEmbedKind::file},
        {"archive.zz9", MarkdownEmbedKind::file},      {".hidden", MarkdownEmbedKind::note},
        {"Folder.v2/Note", MarkdownEmbedKind::note},   {"x.jpeg#frag", MarkdownEmbedKind::image},
    };
    for (const auto& [source, kind] : cases) {
        EXPECT_EQ(MarkdownEmbedKinds::rawValue(MarkdownEmbedKinds::of(source)), MarkdownEmbedKinds::rawValue(kind)) << source;
    }
}

TEST(MarkdownAttachmentTests, embedsFilesInTheWikiFormUnlessThatBreaks) {
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/My Paper.pdf"), "![[Attachments/My Paper.pdf]]");
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/my photo (1).png"), "![](Attachments/my\\ photo\\ \\(1\\).png)");
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/a|b.pdf"), "![](Attachments/a|b.pdf)");
    EXPECT_EQ(MarkdownAttachment::markdown("Attachments/a]]b.txt"), "![](Attachments/a]]b.txt)");
}

TEST(MarkdownAttachmentTests, picksTheFileTypeAndName) {
    EXPECT_EQ(MarkdownAttachment::fileType({"public.url", "public.file-url"}), "public.file-url");
    EXPECT_EQ(MarkdownAttachment::fileType({"public.url", "public.plain-text", "com.apple.property-list", "public.jpeg"}),
              "public.jpeg");
    EXPECT_EQ(MarkdownAttachment::fileType({"org.example.unknown", "com.adobe.pdf"}), "com.adobe.pdf");
    EXPECT_EQ(MarkdownAttachment::fileType({"public.plain-text", "public.url"}), std::nullopt);

    EXPECT_EQ(MarkdownAttachment::preferredName(std::string("Scan"), "com.adobe.pdf"), "Scan.pdf");
    EXPECT_EQ(MarkdownAttachment::preferredName(std::string("Scan.tiff"), "com.adobe.pdf"), "Scan.tiff");
    EXPECT_EQ(MarkdownAttachment::preferredName(std::string("Scan"), "org.example.unknown"), "Scan");
    EXPECT_EQ(MarkdownAttachment::preferredName(std::string(""), "com.adobe.pdf"), std::nullopt);
    EXPECT_EQ(MarkdownAttachment::preferredName(std::nullopt, "com.adobe.pdf"), std::nullopt);
}

}  // namespace
}  // namespace tovu
