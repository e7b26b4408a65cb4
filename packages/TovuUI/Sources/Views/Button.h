#pragma once

#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Views/View.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tovu::ui {

// A push button that shows a title or a symbol image, centred. Pressing is a mouse-down and a
// mouse-up inside it; the press runs `action` (nothing without one). The border, when there is
// one, can show only while the pointer is over the button.
//
// Contract: main thread only. The symbol is drawn from the built-in symbol images in the symbol
// colour: `hoverTint` while hovering (when set), else `tint`, else the secondary label colour.
class Button : public View {
public:
    enum class BorderShape { none, circle, capsule };

    explicit Button(Rect frame = {});

    std::int64_t tag = 0;
    std::function<void(Button&)> action;
    // The default button of its window: Return and Enter press it (as key equivalents, so they
    // reach it before the first responder), and it is drawn in the accent colour.
    bool isDefault = false;

    const std::optional<std::u16string>& title() const { return title_; }
    // A title replaces the symbol while it is set.
    void setTitle(std::optional<std::u16string> title, Font font = Font::system(Font::defaultSize),
                  std::optional<ColorValue> color = std::nullopt);
    const std::string& symbol() const { return symbol_; }
    // The symbol image of that name at `pointSize`; an unknown name shows nothing.
    void setSymbol(std::string name, double pointSize);

    const std::optional<ColorValue>& tint() const { return tint_; }
    void setTint(std::optional<ColorValue> tint);
    void setHoverTint(std::optional<ColorValue> tint);
    // The colour the symbol is drawn in now.
    ColorValue symbolColor() const;

    void setBorderShape(BorderShape shape);
    BorderShape borderShape() const { return borderShape_; }
    void setShowsBorderOnlyWhileHovering(bool only);
    bool showsBorder() const;
    // The symbol is drawn this many points higher on screen than centred.
    void setImageLift(double lift);
    double imageLift() const { return imageLift_; }

    bool isHovering() const { return hovering_; }

    // Where the symbol is drawn, in the button's coordinates; empty without one.
    Rect symbolRect() const;

    void draw(GraphicsContext& context, const Rect& dirty) override;
    bool performKeyEquivalent(const KeyEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseEntered(const MouseEvent& event) override;
    void mouseExited(const MouseEvent& event) override;

private:
    std::optional<std::u16string> title_;
    Font titleFont_ = Font::system(Font::defaultSize);
    std::optional<ColorValue> titleColor_;
    std::string symbol_;
    double symbolSize_ = 0;
    std::optional<ColorValue> tint_, hoverTint_;
    BorderShape borderShape_ = BorderShape::none;
    bool borderOnlyWhileHovering_ = false;
    double imageLift_ = 0;
    bool hovering_ = false;
    bool pressed_ = false;
};

}  // namespace tovu::ui
