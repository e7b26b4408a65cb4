#pragma once

#include "TovuUI/Graphics/Geometry.h"

#include <string>

namespace tovu::ui {

// Modifier keys by their role: on Linux, Ctrl plays Command, Alt plays Option and Meta plays Control.
enum ModifierFlags : unsigned { shiftKey = 1, controlKey = 2, optionKey = 4, commandKey = 8, capsLockKey = 16 };
inline constexpr unsigned deviceIndependentModifiers = shiftKey | controlKey | optionKey | commandKey | capsLockKey;

enum class Key {
    character,
    left,
    right,
    up,
    down,
    home,
    end,
    pageUp,
    pageDown,
    deleteBackward,
    deleteForward,
    returnKey,
    enter,
    tab,
    backtab,
    escape,
};

struct KeyEvent {
    Key key = Key::character;
    std::u16string characters;
    std::u16string charactersIgnoringModifiers;
    unsigned modifiers = 0;
    bool isRepeat = false;
};

struct MouseEvent {
    enum class Type { down, up, dragged, moved };
    enum class Button { left, right, other };
    Type type = Type::down;
    Button button = Button::left;
    Point location;  // in the root view's coordinates
    int clickCount = 1;
    unsigned modifiers = 0;
    // For Button::other: 2 the middle button, 3 and up the rest (0 left and 1 right).
    int buttonNumber = 0;
};

struct ScrollEvent {
    Point location;  // in the root view's coordinates
    double deltaX = 0;
    double deltaY = 0;  // positive scrolls the content down (towards the top of the document)
    unsigned modifiers = 0;
};

enum class Cursor { arrow, iBeam, pointingHand, resizeLeftRight, resizeUpDown, crosshair, openHand, closedHand };

}  // namespace tovu::ui
