/*
 * Checks how the contents of a pasteboard turn into attachments, using real files in a temporary
 * folder and a pasteboard filled by hand. The first test covers file URLs, the second pictures.
 * The pasteboard is cleared before each new set of data, so nothing left from an earlier step can
 * answer for the next. The picture test pins the time zone and passes in a fixed time, because the
 * name of a pasted picture depends on both.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownAttachmentPasteboard.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Does no percent-encoding, so it suits names without spaces; the name with a space is written out
// below as My%20Scan.pdf.
std::string fileURL(const fs::path& path) { return "file://" + path.string(); }

TEST(MarkdownAttachmentPasteboardTests, takesRegularFilesInOrderAndSkipsTheRest) {
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "My Scan.pdf", "%PDF-1.4");
    testing::writeFile(folder / "b.txt", "b");
    fs::create_directory(folder / "Folder");
    fs::create_symlink(folder / "b.txt", folder / "link.txt");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    ui::Pasteboard pasteboard;
    pasteboard.clearContents();
    // The list mixes \n and \r\n line ends, an escaped name and a localhost host, which must be
    // read, with a folder, a web address, a missing file and a pipe, which must be dropped.
    pasteboard.setData(ui::Pasteboard::fileURL,
                       fileURL(folder / "Folder") + "\n" + "file://" + (folder / "My%20Scan.pdf").string() + "\r\n" +
                           "https://example.com/x.png\n" + fileURL(folder / "gone.png") + "\n" +
                           fileURL(folder / "pipe") + "\n" + fileURL(folder / "link.txt") + "\n" + "file://localhost" +
                           (folder / "b.txt").string() + "\n");
    pasteboard.setData(ui::Pasteboard::png, "\x89PNG not used when files come");
    const auto attachments = MarkdownAttachmentPasteboard::read(pasteboard);
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[0], MarkdownAttachment::fromFile(folder / "My Scan.pdf"));
    EXPECT_EQ(attachments[0].preferredName, "My Scan.pdf");
    // A link to a regular file is taken like a file and keeps its own name, not that of b.txt.
    EXPECT_EQ(attachments[1].preferredName, "link.txt");
    EXPECT_EQ(attachments[2].preferredName, "b.txt");

    pasteboard.clearContents();
    pasteboard.setData(ui::Pasteboard::fileURL, fileURL(folder / "Folder") + "\n");
    EXPECT_TRUE(MarkdownAttachmentPasteboard::read(pasteboard).empty());  // a folder alone: nothing
    pasteboard.clearContents();
    pasteboard.setString("plain text");
    EXPECT_TRUE(MarkdownAttachmentPasteboard::read(pasteboard).empty());
}

TEST(MarkdownAttachmentPasteboardTests, picturesBecomePngNamedByTheLocalTime) {
    testing::PinnedTimeZone zone("Europe/Berlin");
    const auto now = Date::fromUnix(1798365600);  // 2026-12-27 10:00:00 UTC
    // Berlin is one hour ahead of UTC in December, so 10:00 becomes 11.00.00.
    EXPECT_EQ(MarkdownAttachmentPasteboard::defaultName(now), "Pasted image 2026-12-27 at 11.00.00.png");

    testing::TemporaryDirectory folder;
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=30x20 -frames:v 1 -pix_fmt rgb24 '" +
        (folder / "blue.tiff").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    ui::Pasteboard pasteboard;
    pasteboard.clearContents();
    pasteboard.setData(ui::Pasteboard::tiff, testing::readFile(folder / "blue.tiff"));
    const auto fromTiff = MarkdownAttachmentPasteboard::read(pasteboard, now);
    ASSERT_EQ(fromTiff.size(), 1u);
    EXPECT_EQ(fromTiff[0].preferredName, "Pasted image 2026-12-27 at 11.00.00.png");
    const auto& png = std::get<std::string>(fromTiff[0].content);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    const auto picture = platform::pictureThumbnail(std::string_view(png), 30);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 30);
    EXPECT_EQ(picture->height, 20);
    // The middle pixel of the blue picture; the tolerance of 4 leaves room for rounding in the
    // colour conversions.
    EXPECT_NEAR(picture->pixel(15, 10)[2], 255, 4);

    pasteboard.clearContents();
    // These bytes are no real PNG, so they can come back unchanged only if PNG data is passed on
    // without decoding and preferred to the TIFF beside it.
    pasteboard.setData(ui::Pasteboard::png, "png bytes kept as they are");
    pasteboard.setData(ui::Pasteboard::tiff, testing::readFile(folder / "blue.tiff"));
    const auto fromPng = MarkdownAttachmentPasteboard::read(pasteboard, now);
    ASSERT_EQ(fromPng.size(), 1u);
    EXPECT_EQ(std::get<std::string>(fromPng[0].content), "png bytes kept as they are");

    pasteboard.clearContents();
    pasteboard.setData(ui::Pasteboard::tiff, "II*\0 damaged");
    // A picture that cannot be decoded gives no attachment, rather than one with unusable content.
    EXPECT_TRUE(MarkdownAttachmentPasteboard::read(pasteboard, now).empty());
}

}  // namespace
}  // namespace tovu
