/*
 * Builds colours that pick their light or dark value when they are resolved. tovuAdaptive and both
 * fills go through tovuDynamic, which asks the appearance for its best match and passes the
 * provider a flag.
 */
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"

namespace tovu {

ui::DynamicColor tovuDynamic(std::function<ui::Color(bool isDark)> provider) {
    return ui::DynamicColor([provider = std::move(provider)](const ui::Appearance& appearance) {
        const auto match = appearance.bestMatch({ui::Appearance::Name::dark, ui::Appearance::Name::light});
        return provider(match == ui::Appearance::Name::dark);
    });
}

ui::DynamicColor tovuAdaptive(uint32_t light, uint32_t dark, double alpha) {
    return tovuDynamic([light, dark, alpha](bool isDark) {
        const uint32_t value = isDark ? dark : light;
        // 0xFF8000 splits into 255, 128 and 0, giving 1.0, about 0.502 and 0.0.
        return ui::Color{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
    });
}

const ui::DynamicColor& inlineCodeFillColor() {
    // Built once, on the first call, so the returned reference stays valid between calls.
    static const ui::DynamicColor colour = tovuDynamic(
        [](bool isDark) { return isDark ? ui::Color::white().withAlpha(0.08) : ui::Color::black().withAlpha(0.05); });
    return colour;
}

const ui::DynamicColor& codeSlabFillColor() {
    static const ui::DynamicColor colour = tovuDynamic(
        [](bool isDark) { return isDark ? ui::Color::white().withAlpha(0.045) : ui::Color::black().withAlpha(0.025); });
    return colour;
}

}  // namespace tovu
