#include "TovuUI/Graphics/SystemColors.h"

namespace tovu::ui {
namespace {

// Black on light appearances and white on dark ones, at the given opacities.
DynamicColor greyscale(double lightAlpha, double darkAlpha) {
    return DynamicColor([=](const Appearance& appearance) {
        return appearance.isDark() ? Color{1, 1, 1, darkAlpha} : Color{0, 0, 0, lightAlpha};
    });
}

DynamicColor pair(Color light, Color dark) {
    return DynamicColor([=](const Appearance& appearance) { return appearance.isDark() ? dark : light; });
}

}  // namespace

DynamicColor SystemColors::label() {
    static const DynamicColor color = greyscale(0.85, 0.85);
    return color;
}

DynamicColor SystemColors::secondaryLabel() {
    static const DynamicColor color = greyscale(0.5, 0.55);
    return color;
}

DynamicColor SystemColors::tertiaryLabel() {
    static const DynamicColor color = greyscale(0.26, 0.25);
    return color;
}

DynamicColor SystemColors::quaternaryFill() {
    static const DynamicColor color = greyscale(0.05, 0.1);
    return color;
}

DynamicColor SystemColors::separator() {
    static const DynamicColor color = greyscale(0.1, 0.1);
    return color;
}

DynamicColor SystemColors::text() {
    static const DynamicColor color = pair(Color::black(), Color::white());
    return color;
}

DynamicColor SystemColors::textBackground() {
    static const DynamicColor color = pair(Color::white(), Color{0.118, 0.118, 0.118, 1});
    return color;
}

DynamicColor SystemColors::selectedTextBackground() {
    static const DynamicColor color = pair(Color{0.70, 0.84, 1.0, 1}, Color{0.25, 0.38, 0.56, 1});
    return color;
}

DynamicColor SystemColors::unemphasizedSelectedTextBackground() {
    static const DynamicColor color = pair(Color{0.863, 0.863, 0.863, 1}, Color{0.275, 0.275, 0.275, 1});
    return color;
}

DynamicColor SystemColors::insertionPoint() {
    static const DynamicColor color = pair(Color::black(), Color::white());
    return color;
}

DynamicColor SystemColors::controlAccent() {
    static const DynamicColor color = pair(Color{0.0, 0.48, 1.0, 1}, Color{0.04, 0.52, 1.0, 1});
    return color;
}

DynamicColor SystemColors::link() {
    static const DynamicColor color = pair(Color{0.0, 0.41, 0.85, 1}, Color{0.2, 0.6, 1.0, 1});
    return color;
}

DynamicColor SystemColors::menuBackground() {
    static const DynamicColor color = pair(Color{0.965, 0.965, 0.965, 0.97}, Color{0.17, 0.17, 0.18, 0.97});
    return color;
}

DynamicColor SystemColors::selectedContentBackground() {
    static const DynamicColor color = pair(Color{0.0, 0.39, 0.88, 1}, Color{0.0, 0.35, 0.82, 1});
    return color;
}

}  // namespace tovu::ui
