/*
 * Exercises the pager that opens a PDF, renders its pages to pictures and keeps a few of them.
 * Most tests use the calls ending in Now, which return their result directly, and read the cache
 * through the list of cached pages, ordered from least to most recently used. The last test uses
 * the calls with callbacks, whose answers arrive only when the main queue passed to the pager is
 * run.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPDFPager.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Pages of 300 × 400 points, then one of 600 × 300, each a different grey.
void writePdf(const fs::path& file, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 300, 400);
    cairo_t* context = cairo_create(surface);
    for (int page = 0; page < pages; ++page) {
        // The size has to be set before anything is drawn on the page, since it applies to the
        // current page and those after it.
        if (page == pages - 1) cairo_pdf_surface_set_size(surface, 600, 300);
        const double grey = 0.1 + 0.8 * page / pages;
        cairo_set_source_rgb(context, grey, grey, grey);
        cairo_paint(context);
        cairo_show_page(context);
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// Half the size of the 300 × 400 pages, so the shape is kept.
constexpr ui::Size pageSize{150, 200};

TEST(MarkdownEmbedPDFPagerTests, opensOnceAndRendersAtTheScreenScale) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 6);
    MarkdownEmbedPDFPager pager(folder / "paper.pdf");
    const auto opening = pager.openNow();
    EXPECT_EQ(opening.pageCount, 6);
    ASSERT_TRUE(opening.aspect);
    // The aspect is width over height of the first page, 300 / 400; the wide last page has no say
    // in it.
    EXPECT_DOUBLE_EQ(*opening.aspect, 0.75);
    EXPECT_EQ(opening.fileSize, static_cast<std::int64_t>(fs::file_size(folder / "paper.pdf")));

    const auto page = pager.renderNow(0, {300, 400}, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->image->width, 600);
    EXPECT_EQ(page->image->height, 800);
    EXPECT_EQ(page->size, (ui::Size{300, 400}));
    // Pixels are points times scale: 300 × 1.5 = 450 and 150 × 1.5 = 225.
    const auto last = pager.renderNow(5, {300, 150}, 1.5);
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(*last->aspect, 2.0);
    EXPECT_EQ(last->image->width, 450);
    EXPECT_EQ(last->image->height, 225);

    // A side of one point or less gives no page, even where the other side is large.
    for (const ui::Size size : {ui::Size{1, 500}, ui::Size{500, 1}, ui::Size{0, 0}}) {
        EXPECT_FALSE(pager.renderNow(0, size, 2)) << size.width << "x" << size.height;
    }
    // Six pages have the indices 0 to 5, so 6 is the first one past the end.
    EXPECT_FALSE(pager.renderNow(6, pageSize, 2));
    EXPECT_FALSE(pager.renderNow(-1, pageSize, 2));
}

TEST(MarkdownEmbedPDFPagerTests, keepsTheThreeMostRecentPages) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 6);
    MarkdownEmbedPDFPager pager(folder / "paper.pdf");
    // The fourth page pushes out page 0, the oldest.
    for (int page = 0; page < 4; ++page) pager.renderNow(page, pageSize, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{1, 2, 3}));
    // A hit also renews the page: the order becomes 2, 3, 1, so rendering page 4 next drops page 2
    // and not page 1.
    const auto again = pager.renderNow(1, pageSize, 2);
    const auto first = pager.renderNow(1, pageSize, 2);
    EXPECT_EQ(again->image, first->image);  // from the cache, not drawn again
    pager.renderNow(4, pageSize, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{3, 1, 4}));

    // A change of 0.4 points counts as the same size and leaves the cache alone. The larger change
    // below drops all the cached pages, and only the page just asked for is there again.
    pager.renderNow(4, {pageSize.width + 0.4, pageSize.height}, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{3, 1, 4}));
    pager.renderNow(4, {pageSize.width + 1.0, pageSize.height}, 2);  // 0.6 from the size cached for
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{4}));
}

TEST(MarkdownEmbedPDFPagerTests, prefetchesTheNeighboursThatExist) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 4);
    MarkdownEmbedPDFPager pager(folder / "paper.pdf");
    // Only the neighbours are rendered, not the page itself, and page 0 has none before it.
    pager.prefetchNow(0, pageSize, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{1}));
    pager.prefetchNow(3, pageSize, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{1, 2}));
    // Page 2 is cached already, so only page 0 is added.
    pager.prefetchNow(1, pageSize, 2);
    EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{1, 2, 0}));
}

TEST(MarkdownEmbedPDFPagerTests, aFileThatIsNoPdfHasNoPages) {
    testing::TemporaryDirectory folder;
    // The text is exactly 28 bytes long, and the expected size below depends on that. A file that
    // is no PDF still reports its size; a missing one has not even that.
    testing::writeFile(folder / "notes.pdf", "just some text, 28 bytes lng");
    MarkdownEmbedPDFPager pager(folder / "notes.pdf");
    EXPECT_EQ(pager.openNow(), (MarkdownEmbedPDFPager::Opening{0, std::nullopt, 28}));
    EXPECT_FALSE(pager.renderNow(0, pageSize, 2));
    MarkdownEmbedPDFPager gone(folder / "gone.pdf");
    EXPECT_EQ(gone.openNow(), (MarkdownEmbedPDFPager::Opening{0, std::nullopt, std::nullopt}));
}

TEST(MarkdownEmbedPDFPagerTests, answersOnTheMainQueue) {
    testing::TemporaryDirectory folder;
    writePdf(folder / "paper.pdf", 3);
    platform::MainQueue main;
    // Declared outside the pager's block because the callbacks write to them after the pager is
    // gone.
    std::optional<MarkdownEmbedPDFPager::Opening> opening;
    std::vector<int> rendered;
    {
        MarkdownEmbedPDFPager pager(folder / "paper.pdf", main);
        pager.open([&](MarkdownEmbedPDFPager::Opening answer) { opening = answer; });
        pager.render(2, pageSize, 2, [&](auto answer) { rendered.push_back(answer ? answer->page : -1); });
        pager.prefetch(2, pageSize, 2);
        pager.render(1, pageSize, 2, [&](auto answer) { rendered.push_back(answer ? answer->page : -1); });
        // The requests are worked off in order before this list is read: page 2 is rendered, the
        // prefetch adds its only neighbour, page 1, and the last render finds that one cached.
        EXPECT_EQ(pager.cachedPagesNow(), (std::vector<int>{2, 1}));
        EXPECT_FALSE(opening);  // nothing arrives before the main queue runs
    }
    // Answers posted before the pager went still arrive, in order.
    EXPECT_TRUE(testing::runMainQueueUntil(main, [&] { return rendered.size() == 2; }));
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->pageCount, 3);
    EXPECT_EQ(rendered, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace tovu
