/*
 * Checks how paragraphs are split into lines at "<br>" tags marked with the line-break attribute,
 * and where paragraph spacing goes once they are split. Each test hands a layout manager to the
 * fixture, marks tags in its text, then compares the resulting line fragments by range and
 * rectangle. Splitting is expected only from the markdown layout manager with its flag set, and
 * the stored text must stay unchanged.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownTypesetter.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using ui::Rect;
using ui::Utf16Range;

// Paragraphs "ab<br>cd<br>ef" and "gh<br>" on the test font at 10 points (lines 10 high) with 4
// points of spacing before and 6 after each paragraph.
struct MarkdownTypesetterFixture {
    std::shared_ptr<ui::TestFont> backend = std::make_shared<ui::TestFont>();
    ui::Font font = ui::Font::system(10, ui::FontWeight::regular, false, backend);
    ui::TextStorage storage;
    // Wide enough that no paragraph wraps: the longest is 15 units of 5 points, 75 in all, so
    // extra lines can come only from folds.
    ui::TextContainer container{{200, ui::TextContainer::unlimited}};
    // Declared last so that it is destroyed first, while the storage and container it was given
    // pointers to still exist.
    std::unique_ptr<ui::LayoutManager> layout;

    explicit MarkdownTypesetterFixture(std::unique_ptr<ui::LayoutManager> manager) : layout(std::move(manager)) {
        container.setLineFragmentPadding(0);
        layout->setDefaultFont(font);
        layout->addTextContainer(&container);
        layout->setTextStorage(&storage);
        ui::ParagraphStyle style;
        style.paragraphSpacingBefore = 4;
        style.paragraphSpacing = 6;
        storage.setAttributedString(
            ui::AttributedString(u"ab<br>cd<br>ef\ngh<br>",
                                 {{ui::AttributeKey::font(), font}, {ui::AttributeKey::paragraphStyle(), style}}));
    }
    // Expects the offset of a tag's "<"; the 4 units marked are "<br>", and the value is that
    // offset, so it differs from tag to tag.
    void fold(std::int64_t at) { storage.addAttribute(MarkdownAttributeKeys::markdownLineBreak(), at, {at, 4}); }
    std::vector<std::pair<Utf16Range, Rect>> lines() {
        std::vector<std::pair<Utf16Range, Rect>> out;
        layout->enumerateLineFragments(
            {0, storage.length()}, [&](const Rect& r, const Rect&, Utf16Range g, bool&) { out.emplace_back(g, r); });
        return out;
    }
};

TEST(MarkdownTypesetter, FoldedBreaksEndLinesWithoutSpacingAtTheSeams) {
    auto manager = std::make_unique<MarkdownLayoutManager>();
    // The fixture takes ownership and keeps only the base type, so this pointer is needed to reach
    // the flag.
    MarkdownLayoutManager* markdown = manager.get();
    MarkdownTypesetterFixture f(std::move(manager));
    markdown->mayHoldLineBreaks = true;
    f.fold(2);
    f.fold(8);
    f.fold(17);  // ends its paragraph: no split
    f.layout->invalidateAll();
    const auto lines = f.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair{Utf16Range{0, 6}, Rect{0, 0, 200, 14}}));    // spacing before only
    EXPECT_EQ(lines[1], (std::pair{Utf16Range{6, 6}, Rect{0, 14, 200, 10}}));   // the middle piece: neither
    EXPECT_EQ(lines[2], (std::pair{Utf16Range{12, 3}, Rect{0, 24, 200, 16}}));  // spacing after only
    // The unsplit paragraph keeps both spacings: 4 + 10 + 6 = 20.
    EXPECT_EQ(lines[3], (std::pair{Utf16Range{15, 6}, Rect{0, 40, 200, 20}}));
    EXPECT_EQ(f.storage.string(), u"ab<br>cd<br>ef\ngh<br>");

    // The tag shown again (caret inside): one line after the relayout.
    f.storage.removeAttribute(MarkdownAttributeKeys::markdownLineBreak(), {0, f.storage.length()});
    // Nothing is invalidated by hand here, so removing the attribute must itself cause the
    // relayout.
    EXPECT_EQ(f.lines().size(), 2u);
}

TEST(MarkdownTypesetter, WithoutTheFlagOrUnderAnotherLayoutManagerParagraphsStayWhole) {
    auto plain = std::make_unique<ui::LayoutManager>();
    plain->setTypesetter(std::make_unique<MarkdownTypesetter>());
    std::unique_ptr<ui::LayoutManager> managers[] = {std::make_unique<MarkdownLayoutManager>(), std::move(plain)};
    for (auto& manager : managers) {
        MarkdownTypesetterFixture f(std::move(manager));
        f.fold(2);
        const auto lines = f.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].second, (Rect{0, 0, 200, 20}));
    }
}

}  // namespace
}  // namespace tovu
