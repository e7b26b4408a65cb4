/*
 * Pins down the size rules of rich link cards with tables of worked values. The first test checks
 * height, line height and width for each size, for pages and for places. The second checks that a
 * size is stored in the link only when it differs from the default for its kind, and that this
 * survives the trip through the text form.
 */
#include "TovuMarkdown/Links/MarkdownRichLinkGeometry.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Size = MarkdownRichLinkSize;

TEST(MarkdownRichLinkGeometry, heightsLineHeightsAndWidths) {
    // The first four columns are the input and the last three the expected results.
    struct Row {
        Size size;
        bool isPlace;
        double side;
        double measure;
        double height;
        double lineHeight;
        double width;
    };
    // In each row the line is 8 higher than the card. A large page adds 76 to the rounded picture
    // height: for side 400, 400 / 1.91 = 209.42 gives 209, and 209 + 76 = 285. A large card is as
    // wide as the smaller of side and measure, while its height still follows the full side, so
    // side 400 in a measure of 320 stays 285 high.
    const Row rows[] = {
        // Small and medium ignore the side and the place flag and fill the measure.
        {Size::small, false, 300, 500, 36, 44, 500},
        {Size::small, true, 300, 120, 36, 44, 120},
        {Size::medium, true, 300, 500, 88, 96, 500},
        {Size::medium, false, 10, 80, 88, 96, 80},
        // A place is a square map.
        {Size::large, true, 300, 500, 300, 308, 300},
        {Size::large, true, 400, 320, 400, 408, 320},
        // A page: 300 / 1.91 = 157.07 rounds to 157, 320 / 1.91 = 167.54 rounds up to 168.
        {Size::large, false, 300, 300, 233, 241, 300},
        {Size::large, false, 320, 640, 244, 252, 320},
        {Size::large, false, 400, 320, 285, 293, 320},
        {Size::large, false, 1, 1, 77, 85, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << MarkdownRichLinkSizes::rawValue(row.size) << " place " << row.isPlace
                                          << " side " << row.side << " measure " << row.measure);
        EXPECT_EQ(MarkdownRichLinkGeometry::height(row.size, row.isPlace, row.side), row.height);
        EXPECT_EQ(MarkdownRichLinkGeometry::lineHeight(row.size, row.isPlace, row.side), row.lineHeight);
        EXPECT_EQ(MarkdownRichLinkGeometry::width(row.size, row.side, row.measure), row.width);
    }
}

TEST(MarkdownRichLinkGeometry, sizeIsStoredOnlyWhenItDiffersFromTheDefault) {
    MarkdownRichLink link;
    link.url = "https://example.com";
    EXPECT_EQ(MarkdownRichLink::defaultSize(false), Size::medium);
    EXPECT_EQ(MarkdownRichLink::defaultSize(true), Size::large);
    EXPECT_EQ(link.displaySize(false), Size::medium);
    EXPECT_EQ(link.displaySize(true), Size::large);

    struct Row {
        bool isPlace;
        Size to;
        std::optional<Size> stored;
    };
    // Medium is the default for a page and large for a place, so these two rows store nothing.
    const Row rows[] = {
        {false, Size::small, Size::small}, {false, Size::medium, std::nullopt}, {false, Size::large, Size::large},
        {true, Size::small, Size::small},  {true, Size::medium, Size::medium},  {true, Size::large, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "place " << row.isPlace << " to " << MarkdownRichLinkSizes::rawValue(row.to));
        // The size set before must not matter, so each of the six rows is tried from no size and
        // from all three sizes, 24 combinations in all.
        for (const std::optional<Size> before : {std::optional<Size>(), std::optional<Size>(Size::small),
                                                 std::optional<Size>(Size::medium), std::optional<Size>(Size::large)}) {
            auto from = link;
            from.size = before;
            const auto resized = from.resized(row.to, row.isPlace);
            EXPECT_EQ(resized.size, row.stored);
            EXPECT_EQ(resized.displaySize(row.isPlace), row.to);
            // Only the size changes.
            auto expected = from;
            // The expected link is a copy that differs in its size alone, so the comparison
            // catches a change to another field.
            expected.size = row.stored;
            EXPECT_EQ(resized, expected);
        }
    }
    // The stored size wins over the default; the text form carries it.
    link.size = Size::small;
    EXPECT_EQ(link.displaySize(true), Size::small);
    EXPECT_EQ(MarkdownRichLink::parse(link.resized(Size::large, false).markdown())->size, Size::large);
    // Medium is the default for a page, so the text form carries no size and parsing finds none.
    EXPECT_EQ(MarkdownRichLink::parse(link.resized(Size::medium, false).markdown())->size, std::nullopt);
}

}  // namespace
}  // namespace tovu
