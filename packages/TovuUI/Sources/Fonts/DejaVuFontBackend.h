#pragma once

#include "TovuUI/Fonts/FontBackend.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QFontMetricsF;

namespace tovu::ui {

// The DejaVu fonts of the system (Debian's fonts-dejavu-core): DejaVu Sans for the system design,
// DejaVu Sans Mono for the monospaced one; bold for semibold and up, oblique for italic. Glyphs and
// advances are the fonts' own design metrics (no hinting, no kerning), so sizes scale linearly.
//
// The faces are read with FreeType rather than through Qt's raw fonts: Qt's need a running
// QGuiApplication and one thread, while layout runs headless and on any thread. A scalar that
// DejaVu lacks gets a glyph of its own above `fallbackGlyphBase`, the same in every face; its
// advance comes from the other DejaVu faces, or from Qt's font fallback when a QGuiApplication
// runs, looked up once per scalar.
class DejaVuFontBackend final : public FontBackend {
public:
    static constexpr Glyph fallbackGlyphBase = 0xC000;

    // `directory` holds the .ttf files; empty for the system's.
    explicit DejaVuFontBackend(std::string directory = {});
    ~DejaVuFontBackend() override;

    std::string familyName(const FontFace& face) const override;
    std::string fontName(const FontFace& face) const override;
    FontMetrics metrics(const FontFace& face) const override;
    void glyphs(const FontFace& face, std::u16string_view units, Glyph* out) const override;
    void advances(const FontFace& face, const Glyph* glyphs, std::size_t count, double* out) const override;
    Glyph glyphForScalar(const FontFace& face, char32_t scalar) const override;

    // The file a face is read from, for painters that draw its glyphs.
    std::string filePath(const FontFace& face) const;
    // The scalar behind a fallback glyph.
    std::optional<char32_t> fallbackScalar(Glyph glyph) const;

private:
    struct Face;
    Face& face(const FontFace& face) const;  // under mutex_
    Glyph glyphLocked(Face& f, char32_t scalar) const;
    Glyph fallbackLocked(char32_t scalar) const;

    std::string directory_;
    mutable std::mutex mutex_;
    mutable void* library_ = nullptr;  // FT_Library
    mutable std::array<std::unique_ptr<Face>, 8> faces_;
    mutable std::vector<std::pair<char32_t, double>> fallbacks_;  // by glyph - fallbackGlyphBase
    mutable std::unordered_map<char32_t, Glyph> fallbackGlyphs_;  // by scalar, 0 for none
    mutable bool fallbackFacesOpened_ = false;
    mutable std::vector<void*> fallbackFaces_;  // FT_Face, the other DejaVu faces
    mutable std::unique_ptr<QFontMetricsF> fallbackMetrics_;
};

}  // namespace tovu::ui
