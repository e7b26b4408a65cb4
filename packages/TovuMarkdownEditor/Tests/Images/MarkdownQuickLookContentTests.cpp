/*
 * Checks the picture that quickLookPicture makes from a file on disk under a limit of 2048 pixels
 * for the longer side. The helpers write PNG, PDF and text files into a temporary folder, and one
 * table then pairs file names with the size expected. A width of 0 in that table stands for no
 * picture at all.
 */
#include "TovuMarkdownEditor/Images/MarkdownQuickLookContent.h"

#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

void writePng(const fs::path& file, int width, int height) {
    platform::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 90)};
    const auto png = platform::pngData(image);
    ASSERT_TRUE(png);
    testing::writeFile(file, *png);
}

// A PDF whose first page is 300 × 400 points and blank, and whose second is black.
void writePdf(const fs::path& file) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 300, 400);
    cairo_t* context = cairo_create(surface);
    cairo_show_page(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_paint(context);
    cairo_show_page(context);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

TEST(MarkdownQuickLookContent, PicturesUprightAndNeverEnlargedPdfsByTheirFirstPageOthersNothing) {
    testing::TemporaryDirectory folder;
    writePng(folder / "small.png", 300, 200);
    writePng(folder / "wide.png", 3000, 1000);
    writePng(folder / "named wrongly.PDF", 40, 40);
    writePdf(folder / "paper.PDF");
    testing::writeFile(folder / "notes.txt", "not a picture");
    struct Case {
        const char* name;
        int width;
        int height;
    };
    // 3000 × 1000 shrinks by 2048/3000, where 682.67 rounds to 683, while 300 × 200 stays as it
    // is. A PDF page does grow: its 400 points become 2048, a factor of 5.12, so its 300 become
    // 1536.
    const Case cases[] = {
        {"small.png", 300, 200},     {"wide.png", 2048, 683}, {"paper.PDF", 1536, 2048},
        {"named wrongly.PDF", 0, 0}, {"notes.txt", 0, 0},     {"missing.png", 0, 0},
    };
    for (const Case& c : cases) {
        const auto picture = quickLookPicture(folder / c.name, 2048);
        if (c.width == 0) {
            EXPECT_FALSE(picture) << c.name;
            continue;
        }
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->width, c.width) << c.name;
        EXPECT_EQ(picture->height, c.height) << c.name;
        EXPECT_EQ(picture->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
    }
    // The first page, on white paper.
    const auto page = quickLookPicture(folder / "paper.PDF", 2048);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rgba[0], 255);
    // Half of 1536 × 2048 × 4 bytes is the start of row 1024, the red of its leftmost pixel. The
    // black second page would give 0 here.
    EXPECT_EQ(page->rgba[page->rgba.size() / 2], 255);
}

}  // namespace
}  // namespace tovu
