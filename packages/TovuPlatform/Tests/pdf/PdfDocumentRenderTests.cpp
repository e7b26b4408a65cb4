/*
 * Draws a small two-page PDF with cairo, gives its first page a crop box, and compares what
 * PdfDocument reports and renders with the poppler tools pdfinfo and pdftoppm. The tests start
 * from writeCroppedPdf(), which needs qpdf and fix-qdf on the path, and keep their files in a
 * temporary folder. Page 1 covers the cropped case and page 2 the fallback to the media box.
 */
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/pdf/PdfDocument.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

// Two 400 × 300 point pages of shapes, a diagonal and text (page 1 on white, page 2 on grey),
// page 1 with the crop box [x0 y0 x1 y1] written into its page dictionary (qpdf's editable form,
// its offsets fixed afterwards).
void writeCroppedPdf(const fs::path& file, const std::string& cropBox) {
    const fs::path drawn = file.string() + ".cairo.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(drawn.c_str(), 400, 300);
    cairo_t* context = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
        if (page == 1) {
            cairo_set_source_rgb(context, 0.5, 0.5, 0.5);
            cairo_paint(context);
        }
        cairo_set_source_rgb(context, 0.9, 0.1, 0.1);
        cairo_rectangle(context, 20, 20, 160, 120);
        cairo_fill(context);
        cairo_set_source_rgb(context, 0.1, 0.2, 0.9);
        cairo_arc(context, 280, 180, 70, 0, 2 * M_PI);
        cairo_fill(context);
        cairo_set_source_rgb(context, 0, 0, 0);
        cairo_set_line_width(context, 3);
        // Cairo's y grows downwards from the top left, so this runs from the bottom left corner to
        // the top right. The crop box is counted from the bottom left instead.
        cairo_move_to(context, 0, 300);
        cairo_line_to(context, 400, 0);
        cairo_stroke(context);
        cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context, 28);
        cairo_move_to(context, 120, 250);
        cairo_show_text(context, "Crop me");
        cairo_show_page(context);
    }
    // The context holds a reference to the surface, so both are released here. The last release
    // finishes the PDF, which must be complete on disk before qpdf reads it.
    cairo_destroy(context);
    cairo_surface_destroy(surface);

    const fs::path editable = file.string() + ".qdf";
    // The editable form has plain, uncompressed dictionaries, so the key can be found and changed
    // as text. The ASSERT macros return without a value, which is why this helper is void.
    ASSERT_EQ(std::system(
                  ("qpdf --qdf --object-streams=disable '" + drawn.string() + "' '" + editable.string() + "'").c_str()),
              0);
    std::ifstream in(editable, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    // The first match belongs to page 1, so page 2 keeps its media box alone. Inserting right
    // before this key puts the new one into the same dictionary.
    const auto first = text.find("/MediaBox");
    ASSERT_NE(first, std::string::npos);
    text.insert(first, "/CropBox [ " + cropBox + " ]\n  ");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // fix-qdf reads the file. Inserting text moved the byte offsets behind it, and fix-qdf works
    // them out again.
    std::ofstream(editable, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(std::system(("fix-qdf '" + editable.string() + "' > '" + file.string() + "'").c_str()), 0);
}

TEST(PdfDocumentRenderTests, cropBoxesAgreeWithPdfinfo) {
    testing::TemporaryDirectory folder;
    writeCroppedPdf(folder / "cropped.pdf", "50 40 330 240");
    const auto document = PdfDocument::open(folder / "cropped.pdf");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 2);
    // A Box holds the lower left corner and the size: "50 40 330 240" gives width 330 - 50 = 280
    // and height 240 - 40 = 200.
    EXPECT_EQ(document->cropBox(0), (PdfDocument::Box{50, 40, 280, 200}));
    EXPECT_EQ(document->cropBox(1), (PdfDocument::Box{0, 0, 400, 300}));  // no crop box: the media box
    EXPECT_EQ(document->cropBox(2), std::nullopt);

    const auto run = testing::runCommand("pdfinfo -box -f 1 -l 2 '" + (folder / "cropped.pdf").string() + "'");
    ASSERT_TRUE(run.succeeded);
    const std::string& info = run.output;
    for (int page = 0; page < 2; ++page) {
        // pdfinfo counts pages from 1, cropBox() from 0.
        const std::string label = "Page    " + std::to_string(page + 1) + " CropBox:";
        const auto at = info.find(label);
        ASSERT_NE(at, std::string::npos) << info;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(std::sscanf(info.c_str() + at + label.size(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
        // pdfinfo prints two corners, so the second is turned into a size before comparing.
        EXPECT_EQ(document->cropBox(page), (PdfDocument::Box{x0, y0, x1 - x0, y1 - y0})) << page;
    }
}

// At scale 2 a page matches pdftoppm's rendering of the crop box at 144 dpi.
TEST(PdfDocumentRenderTests, pagesRenderLikePdftoppmAtTheCropBox) {
    testing::TemporaryDirectory folder;
    const fs::path pdf = folder / "cropped.pdf";
    writeCroppedPdf(pdf, "50 40 330 240");
    const auto document = PdfDocument::open(pdf);
    ASSERT_TRUE(document);

    for (int page = 0; page < 2; ++page) {
        const auto box = *document->cropBox(page);
        // Two pixels a point is 144 dpi, as a point is 1/72 inch. Page 1 becomes 560 × 400 pixels
        // and page 2 becomes 800 × 600.
        const int width = static_cast<int>(std::lround(box.width * 2));
        const int height = static_cast<int>(std::lround(box.height * 2));
        const auto ours = document->renderPage(page, width, height);
        ASSERT_TRUE(ours) << page;
        ASSERT_EQ(ours->width, width);
        ASSERT_EQ(ours->height, height);

        const fs::path peer = folder / ("peer-" + std::to_string(page));
        const std::string command = "pdftoppm -cropbox -r 144 -png -singlefile -f " + std::to_string(page + 1) +
                                    " -l " + std::to_string(page + 1) + " '" + pdf.string() + "' '" + peer.string() +
                                    "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // pdftoppm adds ".png" to the name it is given. The limit equals the longer side, so the
        // thumbnail should come back unscaled; the size checks below confirm that before values
        // are compared by index.
        const auto theirs = pictureThumbnail(fs::path(peer.string() + ".png"), std::max(width, height));
        ASSERT_TRUE(theirs);
        ASSERT_EQ(theirs->width, width);
        ASSERT_EQ(theirs->height, height);

        double difference = 0;
        // The limit applies to the mean over all values, alpha included, so a few pixels that the
        // two renderers smooth differently do not fail the test.
        for (std::size_t i = 0; i < ours->rgba.size(); ++i) difference += std::abs(ours->rgba[i] - theirs->rgba[i]);
        EXPECT_LT(difference / static_cast<double>(ours->rgba.size()), 2.0) << page;
        EXPECT_EQ(ours->pixel(0, 0)[3], 255);
    }
    // Scale 2 again. The crop box starts 50 points from the left and 300 - 240 = 60 from the top,
    // so pixel (20, 60), which is point (10, 30) of the box, is (60, 90) on the page. The red
    // rectangle spans 20 to 180 across and 20 to 140 down.
    const auto page = document->renderPage(0, 560, 400);
    ASSERT_TRUE(page);
    // The crop box's point (10, 30) from its top left lies in the red rectangle, which the box
    // cuts at its top and left.
    const auto* red = page->pixel(20, 60);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 60);
}

TEST(PdfDocumentRenderTests, refusesWhatItCannotDraw) {
    testing::TemporaryDirectory folder;
    writeCroppedPdf(folder / "empty-box.pdf", "10 10 10 200");
    const auto document = PdfDocument::open(folder / "empty-box.pdf");
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->renderPage(0, 100, 100));  // a crop box without width
    // The second page has a full box and draws even at one pixel, so the refusals below come from
    // the size or the page index alone.
    EXPECT_TRUE(document->renderPage(1, 1, 1));
    EXPECT_FALSE(document->renderPage(1, 0, 100));
    EXPECT_FALSE(document->renderPage(1, 100, 20000));
    EXPECT_FALSE(document->renderPage(2, 100, 100));
    EXPECT_FALSE(document->renderPage(-1, 100, 100));
}

}  // namespace
}  // namespace tovu::platform
