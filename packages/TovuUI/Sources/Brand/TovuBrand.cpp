/*
 * Keeps one function-local colour, so callers share a provider and what they copy from it compares
 * equal.
 */
#include "TovuUI/Brand/TovuBrand.h"

namespace tovu::TovuBrand {

const ui::DynamicColor& purple() {
    static const ui::DynamicColor color([](const ui::Appearance& appearance) {
        return appearance.isDark() ? ui::Color{0.639, 0.353, 0.945, 1} : ui::Color{0.447, 0.094, 0.780, 1};
    });
    return color;
}

}  // namespace tovu::TovuBrand
