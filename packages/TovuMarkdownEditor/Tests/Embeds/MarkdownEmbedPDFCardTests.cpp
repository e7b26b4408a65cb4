/*
 * Drives the card that shows an embedded PDF: its layout, page stepper, open button and detail
 * line. Small PDFs are written with cairo, each page in its own grey, so one pixel tells which
 * page is on show. Opening and rendering answer through the shared main queue, so a test must run
 * that queue before the page count or the picture can change. Where a late answer must be ignored,
 * the queue is settled first and the picture checked afterwards.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"

#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

// Pages of width × height points, page n painted grey (n + 1) × 20.
void writePdf(const fs::path& file, int pages, double width, double height) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
    cairo_t* context = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        // Page 0 comes out as 20, page 1 as 40 and page 2 as 60. Twelve pages reach 240, and a
        // thirteenth would pass 255 and no longer be distinct.
        const double grey = (page + 1) * 20 / 255.0;
        cairo_set_source_rgb(context, grey, grey, grey);
        cairo_paint(context);
        cairo_show_page(context);
    }
    cairo_destroy(context);
    // Destroying the last reference finishes the surface and completes the file, so the PDF can be
    // opened only after this.
    cairo_surface_destroy(surface);
}

// Samples the centre of the picture. The pages are plain grey, so one colour channel is enough; -1
// means no picture and matches no page.
int greyOf(const MarkdownEmbedBlockView& view) {
    const auto& picture = view.pagePicture();
    return picture ? picture->pixel(picture->width / 2, picture->height / 2)[0] : -1;
}

struct PDFCardRig {
    std::unique_ptr<MarkdownEmbedBlockView> view;
    std::vector<double> reported;
    PDFCardRig(const fs::path& file, Rect frame) {
        view =
            std::make_unique<MarkdownEmbedBlockView>(file.filename().string(), file, MarkdownEmbedKind::pdf, nullptr);
        // The callback holds the rig's address, so a rig must stay where it was built. It is set
        // before the first frame so that heights reported from then on are recorded.
        view->onPreferredHeightChange = [this](double h) { reported.push_back(h); };
        view->setFrame(frame);
    }
    bool opened() {
        return testing::runMainQueueUntil(platform::MainQueue::shared(), [&] { return view->pageCount() > 0; });
    }
    bool shows(int grey) {
        return testing::runMainQueueUntil(platform::MainQueue::shared(), [&] { return greyOf(*view) == grey; });
    }
};

TEST(MarkdownEmbedPDFCard, ATallPageNarrowsTheCardAndTheFooterHoldsStepperAndOpenButton) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "tall.pdf", 12, 300, 600);
    PDFCardRig card(folder / "tall.pdf", {0, 0, 1000, 300});
    EXPECT_EQ(card.view->pageCount(), 0);
    EXPECT_FALSE(card.view->stepper()) << "no stepper before the document opens";
    ASSERT_TRUE(card.opened());
    // A 300 × 600 page across 1000 points would be 2000 tall. It is capped at 1400, and the
    // 40-point footer makes 1440.
    EXPECT_EQ(card.reported, (std::vector<double>{1440})) << "the page capped at 1400 and the footer";
    card.view->setFrame({0, 0, 1000, 1440});
    // At 1400 tall the page is 700 wide, centred at (1000 - 700) / 2 = 150. The footer is inset by
    // 12 at both ends, so it starts at 162 and ends at 838, where the open button's right edge
    // sits.
    EXPECT_EQ(card.view->cardRect(), (Rect{150, 0, 700, 1440}));
    EXPECT_EQ(card.view->pageRect(), (Rect{150, 0, 700, 1400}));
    EXPECT_EQ(card.view->footerRect(), (Rect{162, 1400, 676, 40}));
    EXPECT_EQ(card.view->openControl(), (Rect{816, 1409, 22, 22}));
    ASSERT_TRUE(card.view->stepper());
    EXPECT_EQ(*card.view->stepper(),
              (MarkdownEmbedBlockView::Stepper{{706, 1409, 22, 22}, {728, 1412, 54, 16}, {782, 1409, 22, 22}}));
    ASSERT_TRUE(card.shows(20));
    EXPECT_EQ(card.view->pagePicture()->width, 1400) << "at twice the points";

    // Narrow footers lose the open button, then the stepper.
    card.view->setFrame({0, 0, 134, 300});
    EXPECT_FALSE(card.view->openControl()) << "a footer of 110 points";
    EXPECT_FALSE(card.view->stepper());
    card.view->setFrame({0, 0, 240, 300});
    EXPECT_TRUE(card.view->openControl());
    EXPECT_FALSE(card.view->stepper()) << "186 points or less beside the name";
}

TEST(MarkdownEmbedPDFCard, StepsRenderTheirPageOnlyTheNewestRenderAndTheCurrentFileApply) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 3, 400, 300);
    writePdf(folder / "other.pdf", 1, 400, 300);
    // 400 × 300 for the page plus 40 for the footer, so the page fills the frame's width without
    // being narrowed.
    PDFCardRig card(folder / "paper.pdf", {0, 0, 400, 340});
    ASSERT_TRUE(card.opened());
    ASSERT_TRUE(card.shows(20));
    const auto first = card.view->pagePicture();
    const auto steps = *card.view->stepper();

    card.view->handlePress({steps.previous.midX(), steps.previous.midY()});
    EXPECT_EQ(card.view->pageIndex(), 0) << "nothing before the first page";
    // Two steps in a row: only the newest request's page shows.
    card.view->handlePress({steps.next.midX(), steps.next.minY() - 7});
    card.view->handlePress({steps.next.midX(), steps.next.midY()});
    EXPECT_EQ(card.view->pageIndex(), 2);
    EXPECT_EQ(card.view->pagePicture(), first) << "the last page stays until the new one comes";
    ASSERT_TRUE(card.shows(60));
    // Gives a late answer for the skipped page, grey 40, its chance to arrive; the picture must
    // still be 60 afterwards.
    testing::settleMainQueue(platform::MainQueue::shared());
    EXPECT_EQ(greyOf(*card.view), 60);
    card.view->stepPage(1);
    EXPECT_EQ(card.view->pageIndex(), 2) << "nothing after the last page";

    // Half a point changes nothing; more renders again.
    const auto shown = card.view->pagePicture();
    card.view->setFrame({0, 0, 400.4, 340});
    testing::settleMainQueue(platform::MainQueue::shared());
    EXPECT_EQ(card.view->pagePicture(), shown);
    card.view->setFrame({0, 0, 402, 340});
    ASSERT_TRUE(
        testing::runMainQueueUntil(platform::MainQueue::shared(), [&] { return card.view->pagePicture() != shown; }));

    // A new file while a page renders: its late answer is dropped and the new first page shows.
    card.view->stepPage(-1);
    card.view->update(folder / "other.pdf");
    EXPECT_EQ(card.view->pageIndex(), 0);
    EXPECT_EQ(card.view->pagePicture(), nullptr);
    ASSERT_TRUE(card.opened());
    // The new file's only page is grey 20, while a late page from the old file would be 40, so the
    // two cannot be confused.
    ASSERT_TRUE(card.shows(20));
    testing::settleMainQueue(platform::MainQueue::shared());
    EXPECT_EQ(greyOf(*card.view), 20);
    EXPECT_EQ(card.view->pageCount(), 1);
    // The middle dot takes two bytes in UTF-8, so nine bytes cover the text up to and including
    // it. The file size that follows is left out.
    EXPECT_EQ(card.view->subtitle().substr(0, 9), "1 page \u00B7");
}

// With several pages the stepper already shows the count, so a known size stands alone. The count
// appears for a single page or when the size is unknown, and a document with no pages falls back
// to PDF. Sizes use decimal units: 2,400,000 bytes are 2.4 MB.
TEST(MarkdownEmbedPDFCard, TheDetailLineCountsPagesOnlyWhenTheStepperCannot) {
    const struct {
        int pages;
        std::optional<std::int64_t> bytes;
        const char* detail;
    } cases[] = {
        {12, 2'400'000, "2.4 MB"},        {12, std::nullopt, "12 pages"}, {1, 48'213, "1 page \u00B7 48 KB"},
        {0, 999, "PDF \u00B7 999 bytes"}, {0, std::nullopt, "PDF"},       {1, 0, "1 page \u00B7 Zero KB"},
        {2, 3'210'000'000, "3.21 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownEmbedMetrics::pdfDetail(c.pages, c.bytes), c.detail) << c.pages;
}

TEST(MarkdownEmbedPDFCard, ADoubleClickOnTheOpenButtonOpensOnceAndOnThePageOpensOnce) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 3, 400, 300);
    PDFCardRig card(folder / "paper.pdf", {0, 0, 400, 340});
    ASSERT_TRUE(card.opened());
    int opens = 0;
    card.view->onOpen = [&](const fs::path&) { ++opens; };
    // Sends a down event for every click with a rising click count, as a real double-click does:
    // first 1, then 2.
    const auto press = [&](ui::Point at, int clicks) {
        for (int n = 1; n <= clicks; ++n)
            card.view->mouseDown({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, at, n});
    };
    const Rect open = *card.view->openControl();
    // The open button acts on the first press, so the second one of a double-click must not open
    // the file again.
    press({open.midX(), open.midY()}, 2);
    EXPECT_EQ(opens, 1);
    press({200, 100}, 2);
    EXPECT_EQ(opens, 2) << "the page's first press does nothing, the second opens";
    const auto steps = *card.view->stepper();
    press({steps.next.midX(), steps.next.midY()}, 2);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(card.view->pageIndex(), 2) << "a double-click on a stepper button steps twice";
}

}  // namespace
}  // namespace tovu
