#pragma once

#include "TovuUI/Graphics/Geometry.h"

#include <gtest/gtest.h>

namespace tovu {

// Rectangles equal but for rounding in their last bits.
inline void expectRect(const ui::Rect& actual, const ui::Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-6);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

}  // namespace tovu
