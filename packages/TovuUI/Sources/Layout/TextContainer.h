#pragma once

#include "TovuUI/Graphics/Geometry.h"

namespace tovu::ui {

class LayoutManager;

// The area text is laid out in: a width (lines wrap there) and a height, with padding at both
// ends of every line. A change of size or padding lays the text out again.
class TextContainer {
public:
    static constexpr double unlimited = 1e7;

    explicit TextContainer(Size size = {unlimited, unlimited}) : size_(size) {}

    Size size() const { return size_; }
    void setSize(Size size);
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);
    LayoutManager* layoutManager() const { return layoutManager_; }

private:
    friend class LayoutManager;
    Size size_;
    double padding_ = 5;
    LayoutManager* layoutManager_ = nullptr;
};

}  // namespace tovu::ui
