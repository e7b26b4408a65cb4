#include "TovuUI/Graphics/SystemColors.h"

namespace tovu::ui {
namespace {

// Black on light appearances and white on dark ones, at the given opacities.
DynamicColor greyscale(double lightAlpha, double darkAlpha) {
    return DynamicColor([=](const Appearance& appearance) {
        return appearance.isDark() ? Color{1, 1, 1, darkAlpha} : Color{0, 0, 0, lightAlpha};
    });
}

}  // namespace

DynamicColor SystemColors::secondaryLabel() {
    return greyscale(0.5, 0.55);
}

DynamicColor SystemColors::quaternaryFill() {
    return greyscale(0.05, 0.1);
}

DynamicColor SystemColors::separator() {
    return greyscale(0.1, 0.1);
}

}  // namespace tovu::ui
