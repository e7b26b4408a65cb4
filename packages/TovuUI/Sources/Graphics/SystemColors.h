#pragma once

#include "TovuUI/Appearance/Color.h"

namespace tovu::ui {

// The platform's semantic colours that the views use, resolved for light and dark appearances.
// Each is made once, so the same colour read twice compares equal (as text attributes need).
struct SystemColors {
    // Body text.
    static DynamicColor label();
    // Text and symbols of lesser weight.
    static DynamicColor secondaryLabel();
    static DynamicColor tertiaryLabel();
    static DynamicColor quaternaryLabel();
    // The faintest fill of the hierarchy, behind thumbnails and placeholders.
    static DynamicColor quaternaryFill();
    // Fainter still: behind blocks of code set in running text.
    static DynamicColor quinaryFill();
    // Hairlines between and around items.
    static DynamicColor separator();
    // Text in text views, and what is behind it.
    static DynamicColor text();
    static DynamicColor textBackground();
    // Behind selected text, and the caret.
    static DynamicColor selectedTextBackground();
    // Behind selected text in a view that does not have the keyboard focus.
    static DynamicColor unemphasizedSelectedTextBackground();
    static DynamicColor insertionPoint();
    // The accent of controls, and links.
    static DynamicColor controlAccent();
    static DynamicColor link();
    // The material behind menus and floating lists (completion, pop-ups).
    static DynamicColor menuBackground();
    // Behind a window's content: dialogs and sheets.
    static DynamicColor windowBackground();
    // Behind the selected row of a list that has focus.
    static DynamicColor selectedContentBackground();

    // The system's named hues, with their published light and dark values.
    static DynamicColor systemRed();
    static DynamicColor systemOrange();
    static DynamicColor systemYellow();
    static DynamicColor systemGreen();
    static DynamicColor systemBlue();
    static DynamicColor systemPurple();
    static DynamicColor systemPink();
    static DynamicColor systemBrown();
    static DynamicColor systemGray();
    static DynamicColor systemCyan();
    static DynamicColor systemTeal();
    static DynamicColor systemIndigo();
};

}  // namespace tovu::ui
