#pragma once

#include "TovuUI/Appearance/Appearance.h"

#include <functional>

namespace tovu::ui {

// A colour as sRGB components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A colour that depends on the appearance it is drawn in; resolved afresh for each one.
class DynamicColor {
public:
    explicit DynamicColor(std::function<Color(const Appearance&)> provider) : provider_(std::move(provider)) {}

    Color resolved(const Appearance& appearance) const { return provider_(appearance); }

private:
    std::function<Color(const Appearance&)> provider_;
};

}  // namespace tovu::ui
