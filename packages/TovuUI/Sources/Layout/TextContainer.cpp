/*
 * Stores the container's geometry and tells an attached layout manager when a new width or padding
 * can move line breaks.
 */
#include "TovuUI/Layout/TextContainer.h"

#include "TovuUI/Layout/LayoutManager.h"

namespace tovu::ui {

void TextContainer::setSize(Size size) {
    if (size == size_) return;
    const bool widthChanged = size.width != size_.width;
    size_ = size;
    // A change of height alone is stored silently.
    if (widthChanged && layoutManager_) layoutManager_->containerResized();
}

void TextContainer::setLineFragmentPadding(double padding) {
    if (padding == padding_) return;
    padding_ = padding;
    if (layoutManager_) layoutManager_->containerResized();
}

}  // namespace tovu::ui
