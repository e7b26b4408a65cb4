/*
 * Runs the Markdown of an imported note through three text steps and compares the results: listing
 * its attachment references, cleaning the body for a given title, and reducing titles to
 * comparison keys. Cleaning hands references to a callback that decides what replaces them, and
 * drops a first-line heading that equals the title apart from case, spacing and punctuation. The
 * tests share no state, so they can run in any order.
 */
#include "TovuCore/Import/AppleNotesMarkdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

using AppleNotesMarkdown::Attachment;

TEST(AppleNotesMarkdownTests, attachmentReferencesInTextOrder) {
    // Percent escapes are decoded, so %20 becomes a space, while the malformed %zz stays as
    // written. A path with a subfolder or a raw space is no reference, and a repeated reference is
    // listed again.
    const std::string markdown =
        "![](Attachments/My%20Photo.jpeg) see [report.pdf](Attachments/report.pdf)\n"
        "[x](Attachments/sub/file.pdf) [y](Attachments/a b.pdf) ![](Attachments/My%20Photo.jpeg) "
        "[z](Attachments/bad%zz.txt) [w](Attachments/.hidden)";
    const std::vector<Attachment> expected{{true, "", "My Photo.jpeg"},
                                           {false, "report.pdf", "report.pdf"},
                                           {true, "", "My Photo.jpeg"},
                                           {false, "z", "bad%zz.txt"},
                                           {false, "w", ".hidden"}};
    EXPECT_EQ(AppleNotesMarkdown::attachments(markdown), expected);
    // The identifier drops the last extension alone, and a leading dot does not start one, so
    // .hidden stays whole.
    EXPECT_EQ(expected[0].identifier(), "My Photo");
    EXPECT_EQ((Attachment{false, "", "archive.tar.gz"}).identifier(), "archive.tar");
    EXPECT_EQ((Attachment{false, "", "README"}).identifier(), "README");
    EXPECT_EQ(expected[4].identifier(), ".hidden");
}

TEST(AppleNotesMarkdownTests, cleaning) {
    struct Case {
        std::string name, markdown, title, expected;
    };
    // A result with text ends in one newline, and an empty result has none. Blank lines after a
    // removed title go with it.
    const Case cases[] = {
        {"detector links keep their text", "Call [555 1234](x-apple-data-detectors://0) today", "T",
         "Call 555 1234 today\n"},
        {"an image the host leaves disappears", "a ![](Attachments/My%20Photo.jpeg) b", "T", "a  b\n"},
        {"a file the host leaves keeps its label", "[report.pdf](Attachments/report.pdf)", "T", "report.pdf\n"},
        {"the host's replacement", "x ![](Attachments/keep.png) y", "T", "x ![[keep.png]] y\n"},
        {"no reference with a folder or a space", "[x](Attachments/sub/f.pdf) [y](Attachments/a b.pdf)", "T",
         "[x](Attachments/sub/f.pdf) [y](Attachments/a b.pdf)\n"},
        {"the title line goes by key", "# Hello World \n\n\nBody", "hello world!", "Body\n"},
        {"another title keeps it", "# Hello World \n\n\nBody", "Other", "# Hello World\n\nBody\n"},
        {"only the first line counts", "\n# Hello\nBody", "Hello", "# Hello\nBody\n"},
        {"line ends, trailing blanks and blank runs", "a  \r\nb\t\r\n\n\n\n\nc\r", "T", "a\nb\n\nc\n"},
        {"control characters go, tabs stay", "a\x01\tb\x7f\x1b", "T", "a\tb\n"},
        {"nothing left", " \n\x01\n\n  \t\n", "T", ""},
    };
    for (const auto& c : cases) {
        const auto replaced = AppleNotesMarkdown::clean(c.markdown, c.title,
                                                        [](const Attachment& attachment) -> std::optional<std::string> {
                                                            // The callback sees the decoded file name. Returning
                                                            // nullopt removes an image and reduces a file link
                                                            // to its label.
                                                            if (attachment.fileName == "keep.png")
                                                                return "![[keep.png]]";
                                                            return std::nullopt;
                                                        });
        EXPECT_EQ(replaced, c.expected) << c.name;
    }
}

TEST(AppleNotesMarkdownTests, titleKeys) {
    EXPECT_EQ(AppleNotesMarkdown::matchKey("Trip: Plans & Ideas!"), AppleNotesMarkdown::matchKey("trip plans ideas"));
    EXPECT_EQ(AppleNotesMarkdown::matchKey("ÉTÉ À Paris"), AppleNotesMarkdown::matchKey("été à paris"));
    EXPECT_NE(AppleNotesMarkdown::matchKey("Notes"), AppleNotesMarkdown::matchKey("Notes 2"));
    EXPECT_EQ(AppleNotesMarkdown::matchKey("東京 🗼 2024"), "東京2024");
    // U+093F is a combining vowel sign, not a letter, so a filter that kept letters and digits
    // alone would change the word.
    EXPECT_EQ(AppleNotesMarkdown::matchKey("\u0915\u093f"), "\u0915\u093f");  // a mark stays
}

}  // namespace
}  // namespace tovu
