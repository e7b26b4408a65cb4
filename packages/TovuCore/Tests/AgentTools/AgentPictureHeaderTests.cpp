// Picture headers read without a decoder, on files other programs make: ImageMagick, FFmpeg's
// animated PNG, exiftool's orientation tag, and libwebp's encoders.
#include "TovuCore/AgentTools/AgentPictureHeader.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// The files are made afresh by the real programs on each run, so a missing program fails the test
// with the shell's output; it does not skip.
TEST(AgentPictureHeader, SizesAndFramesAreThoseTheMakersWrote) {
    testing::TemporaryDirectory folder;
    struct Case {
        // This must be the file that the command leaves in the folder, since it is read back under
        // this name.
        const char* name;
        const char* make;  // run in the folder
        long long width, height;
        bool manyFrames;
    };
    // The orientation tag in turned.jpg asks for a quarter turn on display, yet 3000 by 1000 is
    // expected: the stored size counts, not the shown one. The APNG gets more than one frame from
    // 0.2 seconds at 10 frames a second, and lines.jpg is progressive, which JPEG marks with a
    // different frame header.
    const Case cases[] = {
        {"still.png", "convert -size 2048x1536 xc:red still.png", 2048, 1536, false},
        {"tall.png", "convert -size 3x4000 xc:'rgba(0,0,255,0.5)' tall.png", 3, 4000, false},
        {"moving.png", "ffmpeg -v error -f lavfi -i color=red:s=40x30:d=0.2:r=10 -plays 0 -f apng moving.png", 40, 30,
         true},
        {"still.gif", "convert -size 100x80 xc:red still.gif", 100, 80, false},
        {"moving.gif", "convert -size 100x80 xc:red xc:blue -loop 0 moving.gif", 100, 80, true},
        {"turned.jpg",
         "convert -size 3000x1000 xc:red turned.jpg && exiftool -q -n -Orientation=6 "
         "-overwrite_original turned.jpg",
         3000, 1000, false},
        {"lines.jpg", "convert -size 640x480 gradient: -interlace JPEG lines.jpg", 640, 480, false},
        {"lossy.webp", "convert -size 320x200 xc:red lossy.png && cwebp -quiet lossy.png -o lossy.webp", 320, 200,
         false},
        {"lossless.webp",
         "convert -size 321x201 xc:red lossless.png && cwebp -quiet -lossless lossless.png -o "
         "lossless.webp",
         321, 201, false},
        {"alpha.webp", "convert -size 300x100 xc:'rgba(0,0,255,0.5)' alpha.png && cwebp -quiet alpha.png -o alpha.webp",
         300, 100, false},
        {"moving.webp",
         "convert -size 64x32 xc:red a.png && convert -size 64x32 xc:blue b.png && "
         "img2webp -loop 0 a.png b.png -o moving.webp",
         64, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = testing::runCommand("cd '" + folder.path().string() + "' && " + c.make + " 2>&1");
        ASSERT_TRUE(made.succeeded) << made.output;
        const std::string bytes = testing::readFile(folder / c.name);
        const auto header = AgentPictureHeader::read(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->manyFrames, c.manyFrames);
        // Cut anywhere inside its header, the file says nothing rather than something wrong.
        for (std::size_t length : {std::size_t(0), std::size_t(5), std::size_t(12), std::size_t(20)}) {
            const auto cut = AgentPictureHeader::read(std::string_view(bytes).substr(0, length));
            // A short cut may give nothing or the right size, but not another size. manyFrames is
            // left out, since a later frame can lie beyond the cut.
            EXPECT_TRUE(!cut || (cut->width == c.width && cut->height == c.height)) << length;
        }
    }
    EXPECT_FALSE(AgentPictureHeader::read("not a picture"));
    // The length is passed because the bytes contain a zero: without it the string would end after
    // four bytes and test something else.
    EXPECT_FALSE(AgentPictureHeader::read(std::string("\xFF\xD8\xFF\xE0\x00\x02\xFF\xD9", 8))) << "no frame";
    // Here too the length keeps the zero bytes; otherwise only the first seven of the 14 would
    // remain.
    EXPECT_FALSE(AgentPictureHeader::read(std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00\x3B", 14))) << "no image";
}

}  // namespace
}  // namespace tovu
