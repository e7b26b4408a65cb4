#pragma once

#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovu {

// Rectangles equal but for rounding in their last bits.
inline void expectRect(const ui::Rect& actual, const ui::Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-6);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

// The texts a drawing drew, each with the rectangle it was clipped to; runs of one clip joined.
inline std::vector<std::pair<std::u16string, ui::Rect>> drawnTexts(const ui::RecordingContext& context) {
    std::vector<std::pair<std::u16string, ui::Rect>> out;
    for (const auto& item : context.items()) {
        if (item.kind != ui::RecordingContext::Kind::glyphs) continue;
        const ui::Rect clip = item.clips.empty() ? ui::Rect{} : item.clips.back().boundingBox();
        if (!out.empty() && out.back().second == clip) {
            out.back().first += item.characters;
        } else {
            out.emplace_back(item.characters, clip);
        }
    }
    return out;
}

}  // namespace tovu
