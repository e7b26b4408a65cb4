#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <string>

namespace tovu::ui {

// A check box with its title to the right. A click inside it (box or title), or Space while it
// is the first responder, flips the state and tells onChange with the new state; setOn() from
// code does not. Main thread only.
class Checkbox : public View {
public:
    static constexpr double boxSize = 14;
    static constexpr double titleGap = 6;

    explicit Checkbox(std::u16string title = {}, Rect frame = {});

    const std::u16string& title() const { return title_; }
    void setTitle(std::u16string title);
    bool isOn() const { return on_; }
    void setOn(bool on);
    std::function<void(bool)> onChange;

    // The box and the title side by side.
    double fittingWidth() const;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    bool keyDown(const KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }

private:
    void toggle();

    std::u16string title_;
    Font font_ = Font::system(Font::defaultSize);
    bool on_ = false;
    bool pressed_ = false;
};

}  // namespace tovu::ui
