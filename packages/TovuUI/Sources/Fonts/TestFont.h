#pragma once

#include "TovuUI/Fonts/FontBackend.h"

namespace tovu::ui {

// A font backend with round numbers, so that layouts can be checked exactly: every unit advances
// 0.5 em, a space 0.25 em and a low surrogate 0; ascender 0.8 em, descender 0.2 em, leading 0.
// Glyphs are the units themselves. Whether the face has a glyph for U+2022 is chosen at creation,
// so that code that substitutes a bullet can be tried with and without one.
class TestFont final : public FontBackend {
public:
    explicit TestFont(bool hasBullet = true) : hasBullet_(hasBullet) {}

    std::string familyName(const FontFace& face) const override;
    std::string fontName(const FontFace& face) const override;
    FontMetrics metrics(const FontFace& face) const override;
    void glyphs(const FontFace& face, std::u16string_view units, Glyph* out) const override;
    void advances(const FontFace& face, const Glyph* glyphs, std::size_t count, double* out) const override;
    Glyph glyphForScalar(const FontFace& face, char32_t scalar) const override;

private:
    bool hasBullet_;
};

}  // namespace tovu::ui
