/*
 * Draws a test PDF through cairo, one page for each index below pageCount, with the callback's
 * lines as real text, or a filled box and no text when it returns none.
 */
#include "PdfFixture.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace tovu::testing {

void makePdf(const std::filesystem::path& file, int pageCount,
             const std::function<std::vector<std::string>(int)>& pages, double fontSize) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
    cairo_t* cairo = cairo_create(surface);
    cairo_select_font_face(cairo, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, fontSize);
    for (int page = 0; page < pageCount; ++page) {
        const auto lines = pages(page);
        if (lines.empty()) {
            cairo_set_source_rgb(cairo, 0.5, 0.5, 0.5);
            cairo_rectangle(cairo, 50, 50, 200, 200);
            cairo_fill(cairo);
        }
        cairo_set_source_rgb(cairo, 0, 0, 0);
        double y = 40;
        for (const auto& line : lines) {
            cairo_move_to(cairo, 30, y);
            cairo_show_text(cairo, line.c_str());
            // Nothing wraps to a new page: 150 lines at size 3 end at baseline 40 + 149 * 5 = 785,
            // inside the height of 842.
            y += fontSize + 2;
        }
        cairo_show_page(cairo);
    }
    // The context holds its own reference to the surface, so the PDF is finished once both are
    // released.
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}

}  // namespace tovu::testing
