// Pictures as other programs make them (ImageMagick, exiftool, libheif's encoder), prepared for
// the model and judged by ImageMagick's identify and exiftool: the format and size the rules give,
// upright, without the source's metadata, and a large photo within a bounded amount of memory.
#include "TovuCore/AgentMedia/AgentAttachmentImages.h"

#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    const testing::CommandOutput out = testing::runCommand(command);
    EXPECT_TRUE(out.succeeded) << command << "\n" << out.output;
    return out.output;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The main colour of a pixel: 'r', 'g', 'b', 'y' (red and green), 'o' (orange) or '?'.
char colourAt(const platform::Image& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    const bool red = p[0] > 180, green = p[1] > 180, blue = p[2] > 180;
    if (red && green && !blue) return 'y';
    if (red && p[1] > 80 && p[1] <= 180 && !blue) return 'o';
    if (red && !green && !blue) return 'r';
    if (!red && p[1] > 100 && !blue) return 'g';
    if (!red && !green && blue) return 'b';
    return '?';
}

TEST(AgentAttachmentFixtures, PicturesMadeByOtherProgramsGoAsTheRulesSay) {
    testing::TemporaryDirectory folder;
    const std::string convert = "convert";
    struct Fixture {
        const char* name;
        std::string make;        // shell command writing `name` in the folder
        const char* identified;  // identify's "format width height" of what is sent
        const char* mimeType;
        char top, bottom;  // colours at the top and bottom middle of the upright picture
    };
    const Fixture fixtures[] = {
        {"fits.png", convert + " -size 2048x1536 xc:red fits.png", "PNG 2048 1536", "image/png", 'r', 'r'},
        {"wide.png", convert + " -size 2049x100 xc:'rgba(0,0,255,0.5)' wide.png", "JPEG 2048 100", "image/jpeg", 'b',
         'b'},
        // Stored 3000 wide, red left and blue right, to be shown turned a quarter clockwise: upright
        // it stands 3000 tall with red at the top.
        {"turned.jpg",
         convert + " -size 3000x1000 xc:red -fill blue -draw 'rectangle 1500,0 2999,999' turned.jpg && "
                   "exiftool -q -n -Orientation=6 -Artist=Someone -overwrite_original turned.jpg",
         "JPEG 683 2048", "image/jpeg", 'r', 'b'},
        {"moving.gif", convert + " -size 100x80 xc:red xc:blue -loop 0 moving.gif", "JPEG 100 80", "image/jpeg", 'r',
         'r'},
        {"pages.tiff", convert + " -size 300x200 xc:green xc:red xc:blue pages.tiff", "JPEG 300 200", "image/jpeg", 'g',
         'g'},
        {"plain.bmp", convert + " -size 640x480 xc:yellow plain.bmp", "JPEG 640 480", "image/jpeg", 'y', 'y'},
        // From an 8-bit JPEG: this libheif writes a 16-bit PNG's colours wrong, its own decoder agrees.
        {"photo.heic", convert + " -size 500x400 xc:orange photo.jpg && heif-enc -q 90 photo.jpg -o photo.heic",
         "JPEG 500 400", "image/jpeg", 'o', 'o'},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        run("cd " + quoted(folder.path()) + " && " + fixture.make + " >/dev/null 2>&1");
        const std::string bytes = testing::readFile(folder / fixture.name);
        const AgentAttachment attachment = AgentAttachmentLoader::attachment(fixture.name, bytes);
        EXPECT_EQ(attachment.kind, AgentAttachment::Kind::image);
        EXPECT_EQ(attachment.mimeType, fixture.mimeType);
        ASSERT_TRUE(attachment.data);
        EXPECT_EQ(attachment.byteCount, std::int64_t(attachment.data->size()));
        const fs::path sent = folder / (std::string("sent-") + fixture.name);
        testing::writeFile(sent, *attachment.data);
        EXPECT_EQ(run("identify -format '%m %w %h' " + quoted(sent) + "'[0]'"), fixture.identified);
        if (std::string_view(fixture.mimeType) == "image/jpeg") {
            EXPECT_EQ(run("exiftool -s -s -s -EXIF:all " + quoted(sent)), "") << "no metadata of the source";
        } else {
            EXPECT_EQ(*attachment.data, bytes) << "passed on unchanged";
        }
        const auto upright = platform::pictureThumbnail(std::string_view(*attachment.data), 2048);
        ASSERT_TRUE(upright);
        EXPECT_EQ(colourAt(*upright, upright->width / 2, 2), fixture.top);
        EXPECT_EQ(colourAt(*upright, upright->width / 2, upright->height - 3), fixture.bottom);
    }
}

// Read back from /proc/self/status, in bytes.
double statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

// An 8000 by 6000 photo is shrunk while it is decoded, never held whole (192 MB as pixels).
TEST(AgentAttachmentFixtures, ALargePhotoIsPreparedWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own bookkeeping and quarantine make the peak say nothing";
#endif
    testing::TemporaryDirectory folder;
    run("convert -size 8000x6000 gradient:red-blue " + quoted(folder / "large.jpg"));
    const std::string bytes = testing::readFile(folder / "large.jpg");
    // Resets the peak resident size to the present one, so the peak read after is this call's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusBytes("VmRSS");
    const AgentAttachment attachment = AgentAttachmentLoader::attachment("large.jpg", bytes);
    const double peak = statusBytes("VmHWM");
    ASSERT_TRUE(attachment.data);
    testing::writeFile(folder / "sent.jpg", *attachment.data);
    EXPECT_EQ(run("identify -format '%m %w %h' " + quoted(folder / "sent.jpg")), "JPEG 2048 1536");
    EXPECT_GT(before, 0);
    EXPECT_LT(peak - before, 64.0 * 1024 * 1024) << "peak grew by " << (peak - before) / 1e6 << " MB";
    RecordProperty("peakGrowthMB", std::to_string((peak - before) / 1e6));
}

}  // namespace
}  // namespace tovu
