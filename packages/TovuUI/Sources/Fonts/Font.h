#pragma once

#include "TovuUI/Fonts/FontBackend.h"

#include <memory>
#include <string>
#include <string_view>

namespace tovu::ui {

// A face at a point size, with its backend. A value: two fonts are equal when their backend, face
// and size are. Sizes that are not above 0 (or not finite) become the default size of 13 points;
// any positive size is kept, so tiny fonts for hidden syntax work.
class Font {
public:
    static constexpr double defaultSize = 13;

    static Font system(double size, FontWeight weight = FontWeight::regular, bool italic = false,
                       std::shared_ptr<const FontBackend> backend = nullptr);
    static Font monospaced(double size, FontWeight weight = FontWeight::regular, bool italic = false,
                           std::shared_ptr<const FontBackend> backend = nullptr);
    Font(FontFace face, double size, std::shared_ptr<const FontBackend> backend = nullptr);

    const FontFace& face() const { return face_; }
    double pointSize() const { return size_; }
    FontWeight weight() const { return face_.weight; }
    bool isItalic() const { return face_.italic; }
    bool isMonospaced() const { return face_.design == FontDesign::monospaced; }
    const std::shared_ptr<const FontBackend>& backend() const { return backend_; }

    std::string familyName() const { return backend_->familyName(face_); }
    std::string fontName() const { return backend_->fontName(face_); }

    double ascender() const { return metrics_.ascender * size_; }
    // Positive: the distance below the baseline.
    double descender() const { return metrics_.descender * size_; }
    double leading() const { return metrics_.leading * size_; }
    double capHeight() const { return metrics_.capHeight * size_; }
    double xHeight() const { return metrics_.xHeight * size_; }
    double underlinePosition() const { return metrics_.underlinePosition * size_; }
    double underlineThickness() const { return metrics_.underlineThickness * size_; }
    // ascender + descender + leading.
    double defaultLineHeight() const { return ascender() + descender() + leading(); }

    Font withSize(double size) const { return Font(face_, size, backend_); }
    Font withWeight(FontWeight weight) const;
    Font withItalic(bool italic) const;

    void glyphs(std::u16string_view units, Glyph* out) const { backend_->glyphs(face_, units, out); }
    // Advances in points at this size.
    void advances(const Glyph* glyphs, std::size_t count, double* out) const;
    Glyph glyphForScalar(char32_t scalar) const { return backend_->glyphForScalar(face_, scalar); }
    // The width of a string set on one line without kerning.
    double width(std::u16string_view text) const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.face_ == b.face_ && a.size_ == b.size_ && a.backend_ == b.backend_;
    }

private:
    FontFace face_;
    double size_;
    std::shared_ptr<const FontBackend> backend_;
    FontMetrics metrics_;
};

}  // namespace tovu::ui
