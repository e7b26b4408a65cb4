/*
 * Pairs a light and a dark value for each semantic colour and hands them out through static
 * accessors. Two helpers wrap the values in a function that picks one by `isDark()` when the
 * colour is resolved, so a colour can be stored and passed about before the appearance is known.
 * Each accessor makes its colour on the first call, keeps it for the life of the process and
 * returns it by value.
 */
#include "TovuUI/Graphics/SystemColors.h"

namespace tovu::ui {
namespace {

// Black on light appearances and white on dark ones, at the given opacities.
DynamicColor greyscale(double lightAlpha, double darkAlpha) {
    // Captured by value: the function is kept in the returned colour and runs after the parameters
    // are gone, so a capture by reference would dangle.
    return DynamicColor([=](const Appearance& appearance) {
        return appearance.isDark() ? Color{1, 1, 1, darkAlpha} : Color{0, 0, 0, lightAlpha};
    });
}

// Unlike `greyscale`, lets the two modes differ in hue as well as opacity. The light colour comes
// first; both have the same type, so a swapped pair would still compile.
DynamicColor pair(Color light, Color dark) {
    return DynamicColor([=](const Appearance& appearance) { return appearance.isDark() ? dark : light; });
}

// A colour from 8-bit sRGB components.
constexpr Color rgb(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0, 1}; }

}  // namespace

// The colours below are never destroyed: layouts on other threads resolve them (the diagram
// palette), also while the program exits.
DynamicColor SystemColors::label() {
    // The static is a reference to a heap object, so no destructor is registered for exit, as it
    // would be for a plain static object. The initialiser runs once even if several threads make
    // the first call together.
    static const DynamicColor& color = *new DynamicColor(greyscale(0.85, 0.85));
    return color;
}

DynamicColor SystemColors::secondaryLabel() {
    static const DynamicColor& color = *new DynamicColor(greyscale(0.5, 0.55));
    return color;
}

DynamicColor SystemColors::tertiaryLabel() {
    static const DynamicColor& color = *new DynamicColor(greyscale(0.26, 0.25));
    return color;
}

DynamicColor SystemColors::quaternaryLabel() {
    static const DynamicColor& color = *new DynamicColor(greyscale(0.1, 0.1));
    return color;
}

DynamicColor SystemColors::quaternaryFill() {
    // Over opaque white, 5% black gives a grey of 0.95; over black, 10% white gives 0.1.
    static const DynamicColor& color = *new DynamicColor(greyscale(0.05, 0.1));
    return color;
}

DynamicColor SystemColors::quinaryFill() {
    static const DynamicColor& color = *new DynamicColor(greyscale(0.035, 0.07));
    return color;
}

DynamicColor SystemColors::separator() {
    // The same opacities as `quaternaryLabel`, but an object of its own, so either can be changed
    // without the other.
    static const DynamicColor& color = *new DynamicColor(greyscale(0.1, 0.1));
    return color;
}

DynamicColor SystemColors::text() {
    // Fully opaque, unlike `label()` with its 0.85, so the backdrop does not tint the glyphs.
    static const DynamicColor& color = *new DynamicColor(pair(Color::black(), Color::white()));
    return color;
}

DynamicColor SystemColors::textBackground() {
    static const DynamicColor& color = *new DynamicColor(pair(Color::white(), Color{0.118, 0.118, 0.118, 1}));
    return color;
}

DynamicColor SystemColors::selectedTextBackground() {
    static const DynamicColor& color = *new DynamicColor(pair(Color{0.70, 0.84, 1.0, 1}, Color{0.25, 0.38, 0.56, 1}));
    return color;
}

DynamicColor SystemColors::unemphasizedSelectedTextBackground() {
    static const DynamicColor& color =
        *new DynamicColor(pair(Color{0.863, 0.863, 0.863, 1}, Color{0.275, 0.275, 0.275, 1}));
    return color;
}

DynamicColor SystemColors::insertionPoint() {
    static const DynamicColor& color = *new DynamicColor(pair(Color::black(), Color::white()));
    return color;
}

DynamicColor SystemColors::controlAccent() {
    static const DynamicColor& color = *new DynamicColor(pair(Color{0.0, 0.48, 1.0, 1}, Color{0.04, 0.52, 1.0, 1}));
    return color;
}

DynamicColor SystemColors::link() {
    static const DynamicColor& color = *new DynamicColor(pair(Color{0.0, 0.41, 0.85, 1}, Color{0.2, 0.6, 1.0, 1}));
    return color;
}

DynamicColor SystemColors::windowBackground() {
    // 8-bit components are divided by 255: 236 becomes about 0.925 and 50 about 0.196.
    static const DynamicColor& color = *new DynamicColor(pair(rgb(236, 236, 236), rgb(50, 50, 50)));
    return color;
}

DynamicColor SystemColors::menuBackground() {
    // An alpha of 0.97 lets 3% of what lies beneath show through, so the result depends on what
    // was drawn there first.
    static const DynamicColor& color =
        *new DynamicColor(pair(Color{0.965, 0.965, 0.965, 0.97}, Color{0.17, 0.17, 0.18, 0.97}));
    return color;
}

DynamicColor SystemColors::selectedContentBackground() {
    // The dark value is the deeper blue here (green 0.35 against 0.39), the reverse of the system
    // hues below, whose dark components are equal or higher.
    static const DynamicColor& color = *new DynamicColor(pair(Color{0.0, 0.39, 0.88, 1}, Color{0.0, 0.35, 0.82, 1}));
    return color;
}

DynamicColor SystemColors::systemRed() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(255, 59, 48), rgb(255, 69, 58)));
    return color;
}

DynamicColor SystemColors::systemOrange() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(255, 149, 0), rgb(255, 159, 10)));
    return color;
}

DynamicColor SystemColors::systemYellow() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(255, 204, 0), rgb(255, 214, 10)));
    return color;
}

DynamicColor SystemColors::systemGreen() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(40, 205, 65), rgb(50, 215, 75)));
    return color;
}

DynamicColor SystemColors::systemBlue() {
    // Close to `controlAccent` but not equal to it: 122 / 255 is about 0.478, against 0.48 there.
    static const DynamicColor& color = *new DynamicColor(pair(rgb(0, 122, 255), rgb(10, 132, 255)));
    return color;
}

DynamicColor SystemColors::systemPurple() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(175, 82, 222), rgb(191, 90, 242)));
    return color;
}

DynamicColor SystemColors::systemPink() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(255, 45, 85), rgb(255, 55, 95)));
    return color;
}

DynamicColor SystemColors::systemBrown() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(162, 132, 94), rgb(172, 142, 104)));
    return color;
}

DynamicColor SystemColors::systemGray() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(142, 142, 147), rgb(152, 152, 157)));
    return color;
}

DynamicColor SystemColors::systemCyan() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(50, 173, 230), rgb(100, 210, 255)));
    return color;
}

DynamicColor SystemColors::systemTeal() {
    static const DynamicColor& color = *new DynamicColor(pair(rgb(48, 176, 199), rgb(64, 200, 224)));
    return color;
}

DynamicColor SystemColors::systemIndigo() {
    // The dark value is no fixed offset from the light one: red and green rise by 6 but blue by
    // 16, so both are written out.
    static const DynamicColor& color = *new DynamicColor(pair(rgb(88, 86, 214), rgb(94, 92, 230)));
    return color;
}

}  // namespace tovu::ui
