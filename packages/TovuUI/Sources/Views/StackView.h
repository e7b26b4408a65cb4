#pragma once

#include "TovuUI/Views/View.h"

#include <memory>
#include <vector>

namespace tovu::ui {

// A row of views laid out left to right at the sizes given for them, `spacing` apart, each centred
// vertically in the stack. The stack owns them as its subviews; sizes play the role of width and
// height constraints and can change at any time. Main thread only.
class HorizontalStackView : public View {
public:
    explicit HorizontalStackView(Rect frame = {}) : View(frame) {}

    View* addArrangedSubview(std::unique_ptr<View> view, Size size);
    const std::vector<View*>& arrangedSubviews() const { return arranged_; }
    Size arrangedSize(std::size_t index) const { return sizes_.at(index); }
    void setArrangedSize(std::size_t index, Size size);

    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    // The widths and spacing summed, and the tallest height.
    Size fittingSize() const;
    // Places the arranged views; runs whenever the frame, a size or the spacing changes.
    void layout();
    void setFrame(const Rect& frame) override;

private:
    std::vector<View*> arranged_;
    std::vector<Size> sizes_;
    double spacing_ = 0;
};

}  // namespace tovu::ui
