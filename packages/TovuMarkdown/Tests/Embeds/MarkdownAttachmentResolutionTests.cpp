/*
 * Checks how attachment names are found in a note's text, how they are percent-encoded, and that a
 * retry is announced to observers. The search has to recognise a name in each spelling an embed
 * can use, including the one MarkdownAttachment writes itself.
 */
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Embeds/MarkdownAttachmentResolution.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;

TEST(MarkdownAttachmentResolutionTests, findsEachParagraphThatMentionsANameOnce) {
    const std::u16string text =
        u"![[My Photo.png]]\n"                               // 0: plain (18)
        u"![](My%20Photo.png)\n"                             // 18: percent-encoded (20)
        u"plain text\n"                                      // 38 (11)
        u"![](My\\ Photo.png)\n"                             // 49: the escaped form of a pasted picture (19)
        u"![[b.pdf]] and ![[b.pdf]] and ![[My Photo.png]]";  // 68: two names, one twice; no final LF
    const std::set<std::string> names{"My Photo.png", "b.pdf"};
    // Ranges come in text order and include the line feed, except for the last line, which has
    // none. That line mentions three embeds but is listed once: 10 + 5 + 10 + 5 + 17 = 47 units.
    EXPECT_EQ(MarkdownAttachmentResolution::paragraphs(names, text),
              (std::vector<Utf16Range>{{0, 18}, {18, 20}, {49, 19}, {68, 47}}));
    EXPECT_EQ(MarkdownAttachmentResolution::paragraphs({}, text), std::vector<Utf16Range>{});
    EXPECT_EQ(MarkdownAttachmentResolution::paragraphs(names, u""), std::vector<Utf16Range>{});
    // An empty string occurs at every position, so an empty name must be ignored or it would match
    // every paragraph.
    EXPECT_EQ(MarkdownAttachmentResolution::paragraphs({""}, text), std::vector<Utf16Range>{});
}

// The name has spaces and parentheses, which matter inside a Markdown destination, so writer and
// search must agree on their form.
TEST(MarkdownAttachmentResolutionTests, findsThePastedPictureAsTheAttachmentWriterEmbedsIt) {
    const std::string name = "Pasted image 2026-12-27 at 10.00.00 (2).png";
    const auto text = platform::toUTF16("x\n" + MarkdownAttachment::markdown(name) + "\ny");
    EXPECT_EQ(MarkdownAttachmentResolution::paragraphs({name}, text).size(), 1u);
}

TEST(MarkdownAttachmentResolutionTests, encodesNamesAsAURLPathWrites) {
    // The slash stays as a path separator, "%" itself becomes %25, and é is encoded as its two
    // UTF-8 bytes.
    EXPECT_EQ(MarkdownAttachmentResolution::percentEncodedForPath("a b/c#d?e%f\u00e9.png"),
              "a%20b/c%23d%3Fe%25f%C3%A9.png");
}

TEST(MarkdownAttachmentResolutionTests, retryPostsTheNotification) {
    int heard = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(std::string(MarkdownAttachmentResolution::didChangeNotification), nullptr,
                                          [&](const platform::Notification& n) {
                                              EXPECT_EQ(n.object, nullptr);
                                              ++heard;
                                          });
    MarkdownAttachmentResolution::retryUnresolved();
    // Runs the work due on the main queue first, so a notification delivered through it is
    // counted.
    platform::MainQueue::shared().runDue();
    // The centre is shared by the whole process and the observer holds a reference to the local
    // counter, so it must go before the test returns.
    center.removeObserver(token);
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace tovu
