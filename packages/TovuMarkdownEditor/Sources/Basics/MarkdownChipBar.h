#pragma once

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Views/Animator.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/StackView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The sizes, colours and fade time of chip bars; `standard()` is the one in use.
struct MarkdownChipBarStyle {
    double buttonWidth;               // glass: width of a symbol chip
    double buttonHeight;              // glass: height of every chip
    double inset;                     // glass: room between the capsule's edge and the chips
    double titleLeading;              // glass: room left and right of a title
    double titleSize;                 // glass: title font size (medium)
    double symbolSize;                // glass: symbol size
    double cornerOffset;              // glass: the bar's distance from the element's top and right edges
    ui::ColorValue symbolColor;       // glass: symbols and titles
    double fadeDuration;              // seconds, in and out
    ui::ColorValue plainSymbolColor;  // plain: the chips' tint
    double plainButtonSize;           // plain: height of every chip, width of a symbol chip
    double plainTitleSize;            // plain: title font size (medium)
    double plainSymbolSize;           // plain: symbol size
    double plainSymbolLift;           // plain: the symbol sits this much higher than centred
    double plainTitlePadding;         // plain: room left and right of a title
    double plainSpacing;              // plain: room between chips
    double plainCornerOffset;         // plain: the bar's distance from the element's top and right edges

    static const MarkdownChipBarStyle& standard();
};

// A small floating bar of chips laid over an element of the note while the pointer is over it (the
// chips of a block image, a code block or a diagram). Each chip shows a symbol or a short title,
// runs one action when pressed, and reacts to hover; the bar fades in and out. Two looks: `glass`,
// a translucent capsule around borderless chips, and `plain`, small round or capsule chips whose
// border shows while the pointer is over them.
//
// Contract: main thread only. Owners place the bar: for an element frame E in their coordinates,
// with S = barSize() and c the look's corner offset, its frame is (E.maxX − S.width − c, E.minY + c,
// S.width, S.height). The index given to frameOfButton, setTitle and setSymbol must name a chip. The
// bar starts hidden at alpha 0; a fade's end hides it only if it is still not shown then.
class MarkdownChipBar : public ui::View {
public:
    struct Item {
        std::string symbol;                // symbol image name
        std::optional<std::string> title;  // shown instead of the symbol when present
        std::string help;                  // tool tip; accessibility label without a title
    };
    enum class Look { glass = 0, plain = 1 };

    MarkdownChipBar(std::vector<Item> items, std::string label, Look look,
                    platform::MainQueue& queue = platform::MainQueue::shared());

    // The action at index i runs when chip i is pressed; a chip without one does nothing.
    std::vector<std::function<void()>> actions;

    Look look() const { return look_; }
    const MarkdownChipBarStyle& style() const { return style_; }
    const std::vector<Item>& items() const { return shown_; }
    ui::Button& chip(std::size_t index) const { return *chips_.at(index); }

    bool isShown() const { return isShown_; }
    void setShown(bool shown);

    ui::Size barSize() const;
    // A chip's frame in the bar's superview (in the bar when it has none).
    ui::Rect frameOfButton(std::size_t index);
    void setTitle(std::optional<std::string> title, std::size_t index);
    void setSymbol(std::string symbol, std::size_t index);

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    // The arrow over the whole bar, so the text cursor below does not show through.
    ui::Cursor cursorAt(ui::Point) const override { return ui::Cursor::arrow; }

private:
    void configure(std::size_t index);
    void layout();
    void press(const ui::Button& chip);

    Look look_;
    MarkdownChipBarStyle style_;
    ui::HorizontalStackView* stack_ = nullptr;
    std::vector<ui::Button*> chips_;
    std::vector<Item> shown_;
    bool isShown_ = false;
    ui::Animator animator_;
};

}  // namespace tovu
