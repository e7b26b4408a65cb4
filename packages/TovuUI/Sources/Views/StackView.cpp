/*
 * Keeps a row of views placed by running layout() after each change. arranged_ and sizes_ run in
 * parallel: entry i of one belongs to entry i of the other.
 */
#include "TovuUI/Views/StackView.h"

#include <algorithm>

namespace tovu::ui {

View* HorizontalStackView::addArrangedSubview(std::unique_ptr<View> view, Size size) {
    View* added = addSubview(std::move(view));
    // A null view adds to neither list, which keeps them equally long.
    if (!added) return nullptr;
    arranged_.push_back(added);
    sizes_.push_back(size);
    layout();
    return added;
}

void HorizontalStackView::setArrangedSize(std::size_t index, Size size) {
    sizes_.at(index) = size;
    layout();
}

void HorizontalStackView::setSpacing(double spacing) {
    spacing_ = spacing;
    layout();
}

Size HorizontalStackView::fittingSize() const {
    Size size;
    for (const Size& s : sizes_) {
        size.width += s.width;
        size.height = std::max(size.height, s.height);
    }
    // Spacing lies only between views: widths 30 and 40 with spacing 8 give 78.
    if (sizes_.size() > 1) size.width += spacing_ * static_cast<double>(sizes_.size() - 1);
    return size;
}

void HorizontalStackView::layout() {
    double x = 0;
    const double height = bounds().height();
    for (std::size_t i = 0; i < arranged_.size(); ++i) {
        // A view taller than the stack sticks out evenly: 30 in 20 gives y = -5.
        arranged_[i]->setFrame({x, (height - sizes_[i].height) / 2, sizes_[i].width, sizes_[i].height});
        x += sizes_[i].width + spacing_;
    }
}

void HorizontalStackView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    layout();
}

}  // namespace tovu::ui
