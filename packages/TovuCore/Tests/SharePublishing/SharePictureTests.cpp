/*
 * Re-encodes generated pictures and checks that they come out upright, at most 2048 pixels on the
 * longer side and without metadata. The sources are drawn here, turned into other containers by
 * command line tools, and read back through PictureCodec, vipsheader and identify. A red corner on
 * a blue picture shows which way up a result is. The last test sends the same kinds of files
 * through SharePackage::make, with a card picture fetched from a loopback server. Tests that need
 * outside tools skip themselves where one is missing.
 */
#include "TovuCore/SharePublishing/SharePackage.h"
#include "TovuCore/SharePublishing/SharePicture.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// A picture whose top-left corner (a quarter of each side) is red, the rest blue, half
// transparent where `alpha` asks for it.
platform::DecodedPicture marked(int width, int height, bool alpha) {
    // The vector starts out as zeros, so the green byte, which the loop leaves alone, stays 0.
    platform::DecodedPicture picture{
        {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)}, alpha};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, four bytes to a pixel. The cast keeps the
            // index in size_t.
            auto* p = picture.image.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // Integer division: at 400 by 200 the corner covers x below 100 and y below 50.
            const bool corner = x < width / 4 && y < height / 4;
            p[0] = corner ? 255 : 0;
            p[2] = corner ? 0 : 255;
            p[3] = alpha ? 128 : 255;
        }
    }
    return picture;
}

// The JPEG with an EXIF block that holds only the orientation tag, right after its start marker.
std::string withOrientation(const std::string& jpeg, int orientation) {
    // The length is passed because the block contains NUL bytes, where a plain literal would end.
    // The segment length 0x22 is 34: the 36 bytes without the two of the marker. The literal is
    // split after \x22 because the E of "Exif" is a hex digit and would otherwise be read as part
    // of that escape.
    std::string exif(
        "\xff\xe1\x00\x22"
        "Exif\0\0"
        "MM\0\x2a\0\0\0\x08"
        "\0\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
        "\0\0\0\0",
        36);
    // The tag's value begins at byte 28, high byte first, so a small number such as 6 belongs in
    // byte 29.
    exif[29] = static_cast<char>(orientation);  // the low byte of the SHORT value
    // The first two bytes of a JPEG are its start marker; the block goes between them and the
    // rest.
    return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

// Asks the shell, which finds a tool on the PATH without running it.
bool have(const char* tool) { return testing::runCommand(std::string("command -v ") + tool + " >/dev/null").succeeded; }

class SharePictureTest : public ::testing::Test {
protected:
    // Stores the picture as PNG, whatever the name says; the tests convert from these files.
    fs::path write(const std::string& name, const platform::DecodedPicture& picture) const {
        testing::writeFile(folder / name, *platform::PictureCodec::png(picture));
        return folder / name;
    }
    // Changes into the folder first, so commands can use bare file names; if that fails, && keeps
    // the command from running elsewhere.
    bool run(const std::string& command) const {
        return testing::runCommand("cd '" + folder.path().string() + "' && " + command).succeeded;
    }

    testing::TemporaryDirectory folder;
};

TEST_F(SharePictureTest, EveryContainerComesOutUprightSmallAndBare) {
    for (const char* tool : {"heif-enc", "cwebp", "convert", "identify", "vips", "vipsheader"}) {
        if (!have(tool)) GTEST_SKIP() << "needs " << tool;
    }
    // Four sources cover the cases: larger than the limit, smaller than it, half transparent, and
    // twice as wide as high so that a quarter turn shows in the size.
    write("big.png", marked(4000, 3000, false));
    write("small.png", marked(1000, 800, false));
    write("clear.png", marked(600, 400, true));
    write("wide.png", marked(400, 200, false));
    ASSERT_TRUE(run("convert big.png -quality 95 big.jpg"));
    ASSERT_TRUE(run("convert small.png small.gif"));
    ASSERT_TRUE(run("heif-enc -q 90 -o photo.heic small.png >/dev/null"));
    ASSERT_TRUE(run("cwebp -quiet small.png -o photo.webp"));
    ASSERT_TRUE(run("vips copy clear.png clear.tif"));
    // Stored a quarter turn to the left, with the tag that turns it back.
    ASSERT_TRUE(run("convert wide.png -rotate -90 sideways.jpg"));
    testing::writeFile(folder / "sideways.jpg", withOrientation(testing::readFile(folder / "sideways.jpg"), 6));
    // Makes sure the inserted tag is really read; without it the sideways case would prove
    // nothing.
    ASSERT_EQ(platform::PictureCodec::header(folder / "sideways.jpg")->orientation, 6);

    struct Case {
        const char* file;
        const char* type;
        int width;
        int height;
    };
    // big.jpg shrinks by 2048/4000, so 3000 becomes 1536, while smaller pictures are not enlarged.
    // PNG, GIF and the transparent TIFF come out as PNG, the opaque HEIC and WebP as JPEG.
    // sideways.jpg is stored 200 by 400 and comes out 400 by 200.
    const Case cases[] = {
        {"big.jpg", "image/jpeg", 2048, 1536},   {"small.png", "image/png", 1000, 800},
        {"clear.png", "image/png", 600, 400},    {"small.gif", "image/png", 1000, 800},
        {"photo.heic", "image/jpeg", 1000, 800}, {"photo.webp", "image/jpeg", 1000, 800},
        {"clear.tif", "image/png", 600, 400},    {"sideways.jpg", "image/jpeg", 400, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto fromFile = SharePicture::reencode(folder / c.file);
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->mimeType, c.type);
        // One side is made a std::string so that the text is compared and not two pointers.
        EXPECT_EQ(fromFile->fileExtension, c.type == std::string("image/png") ? "png" : "jpg");
        // Bytes and file must give the same result. The view points into a temporary string, which
        // lives until the whole expression is done.
        EXPECT_EQ(SharePicture::reencode(std::string_view(testing::readFile(folder / c.file))), fromFile);

        // The added ".out" gives no hint of the format, so the reader must go by the content.
        const fs::path out = folder / (std::string(c.file) + ".out");
        testing::writeFile(out, fromFile->data);
        const auto header = platform::PictureCodec::header(out);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pixelWidth, c.width);
        EXPECT_EQ(header->pixelHeight, c.height);
        EXPECT_EQ(header->pageCount, 1);
        // The pixels are already turned, so a tag left behind would make viewers turn them a
        // second time.
        EXPECT_FALSE(header->orientation);
        const auto vips = testing::runCommand("vipsheader -a '" + out.string() + "'");
        EXPECT_EQ(vips.output.find("orientation"), std::string::npos) << vips.output;
        // Prints the JPEG quality, a blank, then any EXIF entries. "82 " therefore means quality
        // 82 and no EXIF at all; the check is limited to JPEG output.
        const auto identified = testing::runCommand("identify -format '%Q %[EXIF:*]' '" + out.string() + "'");
        if (fromFile->mimeType == "image/jpeg") {
            EXPECT_EQ(identified.output, "82 ");
        }

        // The red corner is at the top left, as the picture shows.
        const auto decoded = platform::PictureCodec::upright(out, 4096);
        ASSERT_TRUE(decoded);
        // Samples a few pixels in from opposite corners, with wide margins instead of exact values
        // because JPEG is lossy. For the half-transparent pictures this also shows that colours
        // are not multiplied by alpha: red would then be about 128 and fail the test for more than
        // 200.
        const auto* corner = decoded->image.pixel(2, 2);
        const auto* rest = decoded->image.pixel(decoded->image.width - 3, decoded->image.height - 3);
        EXPECT_GT(corner[0], 200);
        EXPECT_LT(corner[2], 60);
        EXPECT_LT(rest[0], 60);
        EXPECT_GT(rest[2], 200);
    }
}

// Text, a missing file and empty input all yield an empty result instead of an exception.
TEST_F(SharePictureTest, WhatIsNoPictureAnswersNothing) {
    testing::writeFile(folder / "note.txt", "just text");
    EXPECT_FALSE(SharePicture::reencode(folder / "note.txt"));
    EXPECT_FALSE(SharePicture::reencode(folder / "missing.png"));
    // The view is spelled out because a bare literal could turn into a path just as well.
    EXPECT_FALSE(SharePicture::reencode(std::string_view("just text")));
    EXPECT_FALSE(SharePicture::reencode(std::string_view()));
    // A document a loader could open is no picture from the web.
    const std::string pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>"
        "endobj 3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    EXPECT_FALSE(SharePicture::reencode(std::string_view(pdf)));
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// A vault with pictures of every container the platform reads, other files and a link card whose
// pictures come from a loopback server: what travels, under which names, and what stays home.
TEST_F(SharePictureTest, APackageOfEveryKindOfAttachment) {
    // The unnamed namespaces of one source file are the same namespace, so the fixture and helpers
    // above can be used here.
    for (const char* tool : {"heif-enc", "cwebp", "convert", "vips"}) {
        if (!have(tool)) GTEST_SKIP() << "needs " << tool;
    }
    // Both sources lie outside the vault and are copied or converted into it. At 300 by 200 they
    // are below the size limit, so no case here depends on scaling.
    write("small.png", marked(300, 200, false));
    write("clear.png", marked(300, 200, true));
    const fs::path vault = folder / "Vault";
    fs::create_directories(vault / "Attachments");
    ASSERT_TRUE(run("heif-enc -q 90 -o Vault/Attachments/photo.heic small.png >/dev/null"));
    ASSERT_TRUE(run("cwebp -quiet small.png -o 'Vault/Attachments/my photo.webp'"));
    ASSERT_TRUE(run("vips copy clear.png Vault/Attachments/clear.tif"));
    ASSERT_TRUE(run("convert small.png Vault/Attachments/anim.gif"));
    ASSERT_TRUE(run("cp clear.png Vault/Attachments/clear.png && cp small.png Vault/Attachments/opaque.png"));
    // Stored 200 by 300; the tag added next makes it 300 by 200 when upright.
    ASSERT_TRUE(run("convert small.png -rotate -90 Vault/Attachments/turned.jpg"));
    testing::writeFile(vault / "Attachments/turned.jpg",
                       withOrientation(testing::readFile(vault / "Attachments/turned.jpg"), 6));
    testing::writeFile(vault / "Attachments/paper.pdf", "%PDF-1.4\n");
    testing::writeFile(vault / "Attachments/memo.m4a", "m4a");

    testing::LoopbackServer server;
    // The address ends in .jpg, but PNG bytes are served, so the manifest shows whether the type
    // follows the data.
    server.routes().Get("/card.jpg", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(testing::readFile(folder / "small.png"), "image/png");
    });
    server.start();
    // Written after the server has started, as the card carries its address. clear.tif comes
    // before clear.png and takes the name clear.png, so the file that had it becomes "clear
    // 2.png". The %20 must find a file with a real blank in its name.
    const std::string note =
        "![[photo.heic|200]] ![w](my%20photo.webp) ![[clear.tif]] ![[anim.gif]]\n"
        "![[clear.png]] ![o](Attachments/opaque.png) ![[turned.jpg]]\n"
        "![[paper.pdf]] ![[memo.m4a]] ![[Other note]]\n"
        "`![[photo.heic]]` %% ![[hidden.png]] %%\n"
        "```richlink\nurl: \"https://example.com\"\nimage: \"" +
        server.url("/card.jpg") + "\"\n```\n";
    // Both flags are the reverse of those in the SharePackageTest fixture. The fetcher goes
    // through a real session and passes on the first part of its answer, the body.
    const auto package = SharePackage::make(note, "Trip.md", vault, false, true, [&](const std::string& url) {
        platform::URLSessionConfiguration configuration;
        return std::optional(
            TovuNetwork::session(configuration)->data(platform::URLRequest(*platform::URL::parse(url))).first);
    });
    // The link keeps its %20, while the manifest below has the plain blank. The embed in inline
    // code still says photo.heic, and the removed comment leaves the blank that stood before it.
    EXPECT_EQ(package.markdown,
              "![[photo.jpg|200]] ![w](my%20photo.jpg) ![[clear.png]] ![[anim.png]]\n"
              "![[clear 2.png]] ![o](Attachments/opaque.png) ![[turned.jpg]]\n"
              "![[paper.pdf]] ![[memo.m4a]] ![[Other note]]\n"
              "`![[photo.heic]]` \n"
              "```richlink\nurl: \"https://example.com\"\nimage: \"" +
                  server.url("/card.jpg") + "\"\n```\n");
    // Wiki embeds are numbered before the line's Markdown images.
    EXPECT_EQ(package.manifest.files, (std::vector<SharePackage::File>{{1, "Trip.md", "text/markdown"},
                                                                       {2, "Attachments/photo.jpg", "image/jpeg"},
                                                                       {3, "Attachments/clear.png", "image/png"},
                                                                       {4, "Attachments/anim.png", "image/png"},
                                                                       {5, "Attachments/my photo.jpg", "image/jpeg"},
                                                                       {6, "Attachments/clear 2.png", "image/png"},
                                                                       {7, "Attachments/turned.jpg", "image/jpeg"},
                                                                       {8, "Attachments/opaque.png", "image/png"}}));
    // The eight files use up 1 to 8, so the card picture is object 9, typed by its PNG bytes.
    EXPECT_EQ(package.manifest.remoteImages,
              (std::vector<SharePackage::RemoteImage>{{9, server.url("/card.jpg"), "image/png"}}));
    // hidden.png is absent from the list because it stands inside a comment.
    EXPECT_EQ(package.leftOut, (std::vector<SharePackage::LeftOut>{{"paper.pdf", SharePackage::LeftOut::Kind::pdf},
                                                                   {"memo.m4a", SharePackage::LeftOut::Kind::recording},
                                                                   {"Other note", SharePackage::LeftOut::Kind::note}}));
    // Every picture that travels is upright and bare.
    for (const auto& [object, bytes] : package.pictures) {
        const auto header = platform::PictureCodec::header(std::string_view(bytes));
        ASSERT_TRUE(header) << object;
        EXPECT_FALSE(header->orientation) << object;
        EXPECT_LE(std::max(header->pixelWidth, header->pixelHeight), 2048) << object;
    }
    // Object 7 is turned.jpg by the manifest above; a width of 300 shows that it was turned, not
    // merely stripped of its tag.
    const auto turned = platform::PictureCodec::header(std::string_view(package.pictures.at(7)));
    EXPECT_EQ(turned->pixelWidth, 300);
    EXPECT_EQ(turned->pixelHeight, 200);
}

}  // namespace
}  // namespace tovu
