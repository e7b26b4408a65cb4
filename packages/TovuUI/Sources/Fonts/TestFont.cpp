/*
 * Computes glyphs and advances from the input alone, without font files, caches or locks; the only
 * state is the bullet choice fixed at construction.
 */
#include "TovuUI/Fonts/TestFont.h"

namespace tovu::ui {

namespace {
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string styleSuffix(const FontFace& face) {
    std::string s;
    // Semibold italic gives "-W600-Italic"; regular upright adds nothing.
    if (face.weight != FontWeight::regular) s += "-W" + std::to_string(static_cast<int>(face.weight));
    if (face.italic) s += "-Italic";
    return s;
}
}  // namespace

std::string TestFont::familyName(const FontFace& face) const {
    return face.design == FontDesign::monospaced ? "Test Mono" : "Test Sans";
}

std::string TestFont::fontName(const FontFace& face) const {
    // The bullet choice is part of the name, so the two variants stay distinguishable by name.
    return (face.design == FontDesign::monospaced ? "TestMono" : "TestSans") + styleSuffix(face) +
           (hasBullet_ ? "" : "-NoBullet");
}

FontMetrics TestFont::metrics(const FontFace&) const {
    // Ascender and descender add up to 1, so the default line height equals the point size.
    return {.ascender = 0.8,
            .descender = 0.2,
            .leading = 0,
            .capHeight = 0.7,
            .xHeight = 0.5,
            .underlinePosition = 0.1,
            .underlineThickness = 0.05};
}

void TestFont::glyphs(const FontFace&, std::u16string_view units, Glyph* out) const {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // The high half keeps its own value as glyph, so a pair advances 0.5 in all.
        if (isLowSurrogate(u))
            out[i] = nullGlyph;
        else if (u == 0x2022 && !hasBullet_)
            out[i] = 0;
        else
            out[i] = u == nullGlyph ? 0 : u;
    }
}

// At 10 points "ab c" measures 5 + 5 + 2.5 + 5 = 17.5. The missing glyph 0 also advances 0.5.
void TestFont::advances(const FontFace&, const Glyph* glyphs, std::size_t count, double* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (glyphs[i] == nullGlyph)
            out[i] = 0;
        else if (glyphs[i] == u' ')
            out[i] = 0.25;
        else
            out[i] = 0.5;
    }
}

Glyph TestFont::glyphForScalar(const FontFace&, char32_t scalar) const {
    if (scalar == 0x2022) return hasBullet_ ? 0x2022 : 0;
    // Scalars that do not fit a glyph, or would equal `nullGlyph`, count as missing.
    if (scalar == 0 || scalar > 0xFFFE || isLowSurrogate(scalar)) return 0;
    return static_cast<Glyph>(scalar);
}

}  // namespace tovu::ui
