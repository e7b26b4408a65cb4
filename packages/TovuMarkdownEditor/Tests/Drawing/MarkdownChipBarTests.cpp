/*
 * Checks the chip bar's sizes, fades, clicks, hover colours and chip changes without a window, on
 * a clock the tests move by hand. A fixture puts one bar into a view host: mouse events enter at
 * the host and reach a chip by their position, and a fade goes on only as the clock moves and the
 * queue runs what is due. The bar starts hidden, so the tests that use the pointer first show it
 * and let the fade end.
 */
#include "TovuMarkdownEditor/Basics/MarkdownChipBar.h"

#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using Item = MarkdownChipBar::Item;
using Look = MarkdownChipBar::Look;

const ui::Appearance light{ui::Appearance::Name::light};

// `clock` is declared before `queue`, which is built from it. `bar` owns nothing: the root view
// owns the bar and the host keeps the root, so the pointer holds as long as the fixture.
struct MarkdownChipBarFixture {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    MarkdownChipBar* bar = nullptr;

    MarkdownChipBarFixture(std::vector<Item> items, Look look) {
        auto root = std::make_unique<ui::View>(ui::Rect{0, 0, 400, 300});
        auto made = std::make_unique<MarkdownChipBar>(std::move(items), "Image", look, queue);
        bar = static_cast<MarkdownChipBar*>(root->addSubview(std::move(made)));
        const ui::Size size = bar->barSize();
        // The right edge stays at x 300 whatever the bar's width: a plain bar of two symbols, 40
        // wide, starts at 260.
        bar->setFrame({300 - size.width, 50, size.width, size.height});
        host.setRootView(std::move(root));
    }
    void advance(platform::Clock::Duration d) {
        // Steps of at most 10 ms let a timer set by another timer run near its own time, not after
        // one long jump: 25 ms goes as 10, 10 and 5.
        for (auto left = d; left > 0ms; left -= 10ms) {
            clock->advance(std::min<platform::Clock::Duration>(left, 10ms));
            queue.runDue();
        }
    }
    void move(ui::Point at) { host.dispatchMouse({ui::MouseEvent::Type::moved, ui::MouseEvent::Button::left, at}); }
    void click(ui::Point at) {
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, at});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, at});
    }
};

std::vector<Item> symbols(int n) {
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) items.push_back({"xmark", std::nullopt, "Chip " + std::to_string(i)});
    return items;
}

TEST(MarkdownChipBar, SizesOfBothLooks) {
    // An empty glass bar is 4 points wide, so three symbol chips add 78, or 26 each; two plain
    // ones take 40, or 20 each.
    struct Case {
        std::vector<Item> items;
        Look look;
        ui::Size size;
    } cases[] = {
        {symbols(3), Look::glass, {82, 28}},
        {symbols(2), Look::plain, {40, 20}},
        {{}, Look::glass, {4, 28}},
    };
    for (auto& c : cases) {
        MarkdownChipBarFixture f(c.items, c.look);
        EXPECT_EQ(f.bar->barSize(), c.size);
    }
    // A glass title chip is 20 points wider than its title, rounded up; a plain one 14, all rounded up.
    const double copy = ui::Font::system(12, ui::FontWeight::medium).width(u"Copy");
    MarkdownChipBarFixture glass({{"doc.on.doc", "Copy", "Copy code"}}, Look::glass);
    EXPECT_EQ(glass.bar->barSize().width, std::ceil(copy) + 20 + 4);
    const double plainCopy = ui::Font::system(11, ui::FontWeight::medium).width(u"Copy");
    MarkdownChipBarFixture plain({{"doc.on.doc", "Copy", "Copy code"}}, Look::plain);
    EXPECT_EQ(plain.bar->barSize().width, std::ceil(plainCopy + 14));
    // The title, when there is one, is what a chip is called; the longer text goes to the tool
    // tip.
    EXPECT_EQ(glass.bar->chip(0).accessibilityLabel(), "Copy");
    EXPECT_EQ(glass.bar->chip(0).toolTip(), "Copy code");
    EXPECT_EQ(glass.bar->accessibilityLabel(), "Image");
    EXPECT_EQ(glass.bar->accessibilityRole(), ui::View::AccessibilityRole::group);
    // The chips lie inside the capsule, in the bar's superview.
    EXPECT_EQ(glass.bar->frameOfButton(0).origin, (ui::Point{glass.bar->frame().x() + 2, 52}));
}

TEST(MarkdownChipBar, ShowingFadesOnceAndAFadeOutCutShortStaysVisible) {
    MarkdownChipBarFixture f(symbols(2), Look::glass);
    EXPECT_TRUE(f.bar->isHidden());
    EXPECT_EQ(f.bar->alpha(), 0);
    f.bar->setShown(true);
    EXPECT_FALSE(f.bar->isHidden());
    f.advance(70ms);
    f.bar->setShown(true);  // no second fade: the first goes on to its end
    // 70 + 80 ms is one whole fade. Had the second call begun the fade again, only 80 ms of it
    // would have passed and alpha would be below 1.
    f.advance(80ms);
    EXPECT_EQ(f.bar->alpha(), 1);

    f.bar->setShown(false);
    f.advance(70ms);
    EXPECT_GT(f.bar->alpha(), 0);
    f.bar->setShown(true);
    // Long enough to pass the moment the cut-off fade-out would have ended, so a hide left over
    // from it would show here.
    f.advance(300ms);
    EXPECT_FALSE(f.bar->isHidden());
    EXPECT_EQ(f.bar->alpha(), 1);

    f.bar->setShown(false);
    f.advance(150ms);
    EXPECT_TRUE(f.bar->isHidden());
    EXPECT_EQ(f.bar->alpha(), 0);
}

TEST(MarkdownChipBar, PressesRunTheirChipsActionAndNothingWithout) {
    MarkdownChipBarFixture f(symbols(3), Look::glass);
    f.bar->setShown(true);
    f.advance(200ms);
    std::vector<int> pressed;
    f.bar->actions = {[&] { pressed.push_back(0); }, [&] { pressed.push_back(1); }};  // none for chip 2
    // Chip 2 lies past the end of `actions`; its press comes between the others to show that it
    // neither runs an action nor stops the next press.
    for (std::size_t i : {1u, 2u, 0u}) {
        const ui::Rect chip = f.bar->frameOfButton(i);
        f.click({chip.midX(), chip.midY()});
    }
    EXPECT_EQ(pressed, (std::vector<int>{1, 0}));
}

TEST(MarkdownChipBar, PlainSymbolsFollowThePointerAndSitHalfAPointHigh) {
    MarkdownChipBarFixture f(symbols(2), Look::plain);
    f.bar->setShown(true);
    f.advance(200ms);
    ui::Button& first = f.bar->chip(0);
    EXPECT_EQ(first.symbolRect().midY(), first.bounds().midY() - 0.5);
    // The colours depend on the appearance, so both sides are resolved for the same one before
    // they are compared.
    const ui::Color tint = ui::SystemColors::tertiaryLabel().resolved(light);
    const ui::Color label = ui::SystemColors::label().resolved(light);
    EXPECT_EQ(first.symbolColor().resolved(light), tint);
    EXPECT_FALSE(first.showsBorder());
    const ui::Rect at = f.bar->frameOfButton(0);
    f.move({at.midX(), at.midY()});
    EXPECT_EQ(first.symbolColor().resolved(light), label);
    EXPECT_TRUE(first.showsBorder());
    EXPECT_EQ(f.bar->chip(1).symbolColor().resolved(light), tint);
    f.move({5, 5});
    EXPECT_EQ(first.symbolColor().resolved(light), tint);
    // Hidden under the pointer: back to the tint.
    f.move({at.midX(), at.midY()});
    f.bar->setShown(false);
    // The pointer does not move after the bar is hidden, so no mouse event can reset the chip;
    // hiding has to do it.
    f.advance(200ms);
    EXPECT_EQ(first.symbolColor().resolved(light), tint);
}

TEST(MarkdownChipBar, ChangingAChipReconfiguresOnlyWhenItDiffers) {
    MarkdownChipBarFixture f(symbols(2), Look::glass);
    const double before = f.bar->barSize().width;
    f.bar->setTitle(std::string("Copied"), 1);
    EXPECT_GT(f.bar->barSize().width, before);
    EXPECT_EQ(f.bar->chip(1).title(), std::optional<std::u16string>(u"Copied"));
    // Taking the title away must give back the exact width from before, with nothing kept of the
    // wider chip.
    f.bar->setTitle(std::nullopt, 1);
    EXPECT_EQ(f.bar->barSize().width, before);
    f.bar->setSymbol("photo", 0);
    EXPECT_EQ(f.bar->chip(0).symbol(), "photo");
    EXPECT_EQ(f.bar->items()[0].symbol, "photo");
}

}  // namespace
}  // namespace tovu
