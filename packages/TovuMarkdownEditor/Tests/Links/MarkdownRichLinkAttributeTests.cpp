/*
 * Checks how a link card is read from its URL and size, and which ranges of text count as holding
 * a folded block. The first test builds attributes straight from links; the second puts attributes
 * on a plain string and asks about ranges of it.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Links/MarkdownFoldedBlocks.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovu {
namespace {

MarkdownRichLink attributeCard(std::string url, std::optional<MarkdownRichLinkSize> size = std::nullopt) {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = "Title";
    link.size = size;
    return link;
}

TEST(MarkdownRichLinkAttributeTests, aMapLinkIsAPlaceDrawnLargeUnlessSizedOtherwise) {
    // The service hosts are shared by the whole process. The test puts in the default ones and
    // keeps the earlier value to restore at the end, so other tests are not affected.
    const auto earlier = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
    struct Case {
        MarkdownRichLink link;
        bool isPlace;
        MarkdownRichLinkSize size;
    };
    // A size given in the link wins; without one a place is large and anything else medium. The
    // path alone does not make a place: the same query on another host is an ordinary link.
    const Case cases[] = {
        {attributeCard("https://maps.apple.com/place?coordinate=1,2"), true, MarkdownRichLinkSize::large},
        {attributeCard("https://maps.apple.com/place?coordinate=1,2", MarkdownRichLinkSize::small), true,
         MarkdownRichLinkSize::small},
        {attributeCard("https://www.google.com/maps/place/Somewhere"), true, MarkdownRichLinkSize::large},
        {attributeCard("https://example.com/place?coordinate=1,2"), false, MarkdownRichLinkSize::medium},
        {attributeCard("https://example.com", MarkdownRichLinkSize::large), false, MarkdownRichLinkSize::large},
        {attributeCard("not a url"), false, MarkdownRichLinkSize::medium},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.url);
        const MarkdownRichLinkAttribute attribute(c.link);
        EXPECT_EQ(attribute.place().has_value(), c.isPlace);
        EXPECT_EQ(attribute.size(), c.size);
        EXPECT_EQ(attribute.metadata(), c.link);
    }
    EXPECT_EQ(MarkdownRichLinkAttribute(attributeCard("https://maps.apple.com/?ll=3,4")).place()->latitude, 3);
    MarkdownServiceHosts::replace(*earlier);
}

TEST(MarkdownRichLinkAttributeTests, foldedBlocksAreCardsDiagramsAndFormulas) {
    namespace keys = MarkdownAttributeKeys;
    ui::TextStorage storage(u"0123456789abcdefghij");
    storage.addAttribute(keys::markdownRichLink(),
                         std::make_shared<MarkdownRichLinkAttribute>(attributeCard("https://example.com")), {2, 2});
    storage.addAttribute(keys::markdownMathBlock(), std::string("x^2"), {10, 1});
    storage.addAttribute(keys::markdownDiagram(), std::string("key"), {15, 3});
    // A code block is not a folded block, so {4, 6}, which covers 5 to 8 but stops before the
    // formula at 10, must give false.
    storage.addAttribute(keys::markdownCodeBlock(), std::string(""), {5, 4});
    struct Case {
        platform::Utf16Range range;
        bool folds;
    };
    // Touching one character is enough: {0, 3} reaches the card at 2, and {17, 3} meets the last
    // character of the diagram, which covers 15 to 17. An empty range does not count, even inside
    // the card at {3, 0}.
    const Case cases[] = {
        {{0, 2}, false},  {{0, 3}, true},  {{3, 0}, false},  {{4, 6}, false}, {{5, 6}, true},
        {{11, 4}, false}, {{17, 3}, true}, {{18, 2}, false}, {{0, 20}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawsFoldedBlock(storage, c.range), c.folds) << c.range.location << "+" << c.range.length;
    }
}

}  // namespace
}  // namespace tovu
