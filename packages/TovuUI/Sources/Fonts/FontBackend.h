#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovu::ui {

// A glyph of a font. Text is laid out one glyph per UTF-16 unit: the low half of a surrogate pair,
// and units that draw nothing (separators, controls), get `nullGlyph`; 0 is the font's missing glyph.
using Glyph = std::uint16_t;
inline constexpr Glyph nullGlyph = 0xFFFF;

enum class FontDesign { system, monospaced };

// Weights from regular to bold; a face without a medium or semibold cut draws the nearest one.
enum class FontWeight { regular = 400, medium = 500, semibold = 600, bold = 700 };

// The face of a font, independent of its size.
struct FontFace {
    FontDesign design = FontDesign::system;
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    friend constexpr bool operator==(const FontFace&, const FontFace&) = default;
};

// Vertical metrics of a face for a size of 1 point (fractions of the em); `descender` is positive
// below the baseline.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;
    double leading = 0;
    double capHeight = 0;
    double xHeight = 0;
    double underlinePosition = 0;  // below the baseline, positive downward
    double underlineThickness = 0;
};

// Where glyphs and their metrics come from. Everything scales linearly with the point size, so a
// backend answers for 1 point only. Implementations are safe to call from any thread.
class FontBackend {
public:
    virtual ~FontBackend() = default;

    virtual std::string familyName(const FontFace& face) const = 0;
    // A name that tells faces apart (family and style), stable for the life of the process.
    virtual std::string fontName(const FontFace& face) const = 0;
    virtual FontMetrics metrics(const FontFace& face) const = 0;
    // One glyph per unit of `units` into `out` (units.size() entries).
    virtual void glyphs(const FontFace& face, std::u16string_view units, Glyph* out) const = 0;
    // The advance of each glyph at 1 point; `nullGlyph` advances 0.
    virtual void advances(const FontFace& face, const Glyph* glyphs, std::size_t count, double* out) const = 0;
    // The glyph the face has for a scalar, 0 when it has none.
    virtual Glyph glyphForScalar(const FontFace& face, char32_t scalar) const = 0;

    // The backend fonts use unless told otherwise: DejaVu, until a program or test replaces it.
    static std::shared_ptr<const FontBackend> standard();
    static void setStandard(std::shared_ptr<const FontBackend> backend);
};

}  // namespace tovu::ui
