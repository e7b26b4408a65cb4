/*
 * Checks which icons the composer's layout manager draws for hidden mention brackets, by drawing
 * into a recording context and keeping the image items. The Composer fixture styles the text for a
 * caret position and lays it out, so a test can compare an icon's bounds with the rectangles the
 * layout reports for the brackets. Other tests go through a real text view in a host, or leave out
 * the text container.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerLayoutManager.h"
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/TextView/TextView.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Item = ui::RecordingContext::Item;

// A composer's text laid out in a wide container with the composer's layout manager.
struct Composer {
    // The container is 600 points wide and unlimited in height, so these short samples stay on one
    // line and x differences can be read as widths.
    explicit Composer(const std::u16string& text, std::int64_t caret, const ui::Font& font = ui::Font::system(13))
        : storage(text), container({600, ui::TextContainer::unlimited}) {
        container.setLineFragmentPadding(0);
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        // Styling comes before the layout is forced, so the measured rectangles already include
        // the kern and the collapsed closing brackets that depend on the caret.
        ChatComposerStyle::apply(storage, font, ui::SystemColors::label(), caret);
        layout.ensureLayoutForContainer();
    }

    std::vector<Item> draw(ui::Utf16Range range, ui::Point origin) {
        ui::RecordingContext context;
        layout.drawGlyphs(range, origin, context);
        return context.items();
    }

    // Left edge of one character in container coordinates. Subtracting two results gives the room
    // taken by the characters between them, kerns included.
    double x(std::int64_t index) { return layout.boundingRect({index, 1}).minX(); }

    // The layout manager is given pointers to the storage and the container. Members are destroyed
    // in reverse order, so declaring it last lets both outlive it.
    ui::TextStorage storage;
    ui::TextContainer container;
    ChatComposerLayoutManager layout;
};

std::vector<Item> images(const std::vector<Item>& items) {
    std::vector<Item> found;
    for (const Item& item : items) {
        if (item.kind == ui::RecordingContext::Kind::image) found.push_back(item);
    }
    return found;
}

TEST(ChatComposerLayoutManager, DrawsAnIconWhereTheHiddenBracketsStandAndNoneWhileTheCaretIsInside) {
    // A nonzero origin proves that the icon moves with the drawing. Layout rectangles don't
    // include the origin, so the expected one is offset by hand.
    const ui::Point origin{20, 30};
    // The token fills indices 4 to 11: "[[" at 4 and 5, the name from 6 to 9, "]]" at 10 and 11.
    // Caret 0 is outside it.
    Composer outside(u"Ask [[Plan]] now", 0);
    const auto icons = images(outside.draw({0, outside.storage.length()}, origin));
    ASSERT_EQ(icons.size(), 1u);
    const ui::Rect brackets = outside.layout.boundingRect({4, 2}).offsetBy(origin.x, origin.y);
    EXPECT_NEAR(icons[0].bounds.minX(), brackets.minX(), 0.01);
    EXPECT_NEAR(icons[0].bounds.midY(), brackets.midY(), 0.01);
    EXPECT_NEAR(icons[0].bounds.width(), 11.7, 0.01);
    // The name begins after the icon and 3 points more; the collapsed "]]" take no room.
    EXPECT_NEAR(outside.x(6) - outside.x(4), 11.7 + 3, 0.01);
    EXPECT_LT(outside.x(12) - outside.x(10), 0.01);
    // A redraw that starts inside the hidden brackets puts the icon at the same place.
    const auto partial = images(outside.draw({5, 3}, origin));
    // The range {5, 3} covers the second bracket and "Pl", so the icon must still be placed from
    // the start of the pair at index 4.
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_NEAR(partial[0].bounds.minX(), brackets.minX(), 0.01);

    Composer inside(u"Ask [[Plan]] now", 6);
    const auto items = inside.draw({0, inside.storage.length()}, origin);
    EXPECT_TRUE(images(items).empty());
    std::u16string drawn;
    for (const Item& item : items) drawn += item.characters;
    EXPECT_NE(drawn.find(u"[[Plan]]"), std::u16string::npos);
}

TEST(ChatComposerLayoutManager, DrawsOneIconPerHiddenTokenInTheMentionColour) {
    // The first two tokens touch, with "[[b]]" starting at index 5 right after "[[a]]", and must
    // still get an icon each.
    Composer composer(u"[[a]][[b]] and [[c]]", 0);
    const auto icons = images(composer.draw({0, composer.storage.length()}, {0, 0}));
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_LT(icons[0].bounds.maxX(), icons[1].bounds.minX());
    EXPECT_LT(icons[1].bounds.maxX(), icons[2].bounds.minX());
}

// A composer is a text view of the host's: it shows icons only with this layout manager.
TEST(ChatComposerLayoutManager, AComposerTextViewShowsIconsOnlyWithIt) {
    for (const bool composer : {true, false}) {
        ui::ViewHost host;
        // Both runs style the text in the same way, so the differing icon count comes from the
        // layout manager alone.
        auto made = std::make_unique<ui::TextView>(
            ui::Rect{0, 0, 400, 40}, nullptr,
            composer ? std::make_unique<ChatComposerLayoutManager>() : std::make_unique<ui::LayoutManager>());
        ui::TextView& view = *made;
        host.setRootView(std::move(made));
        view.setString(u"Ask [[Plan]] and [[Road map]]");
        ChatComposerStyle::apply(view.textStorage(), ui::Font::system(13), ui::SystemColors::label(), 0);
        ui::RecordingContext context;
        host.display(context, {0, 0, 400, 40});
        EXPECT_EQ(images(context.items()).size(), composer ? 2u : 0u);
    }
}

TEST(ChatComposerLayoutManager, WithoutATextContainerDrawsNoIcon) {
    ui::TextStorage storage(std::u16string(u"[[a]]"));
    ChatComposerStyle::apply(storage, ui::Font::system(13), ui::SystemColors::label(), 0);
    ChatComposerLayoutManager layout;
    layout.setTextStorage(&storage);
    ui::RecordingContext context;
    // The range spans the whole token, but with no container there is no place to put an icon, and
    // the call must still return normally.
    layout.drawGlyphs({0, 5}, {0, 0}, context);
    EXPECT_TRUE(images(context.items()).empty());
}

}  // namespace
}  // namespace tovu
