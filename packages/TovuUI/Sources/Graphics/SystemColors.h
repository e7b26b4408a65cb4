#pragma once

#include "TovuUI/Graphics/Color.h"

namespace tovu::ui {

// The platform's semantic colours that the views use, resolved for light and dark appearances.
struct SystemColors {
    // Text and symbols of lesser weight.
    static DynamicColor secondaryLabel();
    // The faintest fill of the hierarchy, behind thumbnails and placeholders.
    static DynamicColor quaternaryFill();
    // Hairlines between and around items.
    static DynamicColor separator();
};

}  // namespace tovu::ui
