/*
 * Turns UTF-16 units into glyphs and glyphs into advances, reading the font files with FreeType
 * and caching what it finds. A request picks one of eight lazily opened faces; a scalar the face
 * lacks goes on to the fallback table, which hands out made-up glyph numbers and keeps their
 * scalars and advances. The caches change inside const methods, so public methods that touch them
 * take the mutex first, while `face` and the Locked helpers expect it held and must not lock it
 * again.
 */
#include "TovuUI/Fonts/DejaVuFontBackend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include <stdexcept>
#include <unordered_map>

namespace tovu::ui {

namespace {
constexpr const char* systemDirectory = "/usr/share/fonts/truetype/dejavu";
// Fallback numbering stops below this value, so a cached fallback glyph cannot be taken for an
// empty slot.
constexpr Glyph unknownGlyph = 0xFFFE;  // cache slot not filled yet

const char* fileName(const FontFace& face) {
    const bool bold = static_cast<int>(face.weight) >= static_cast<int>(FontWeight::semibold);
    if (face.design == FontDesign::monospaced) {
        if (bold) return face.italic ? "DejaVuSansMono-BoldOblique.ttf" : "DejaVuSansMono-Bold.ttf";
        return face.italic ? "DejaVuSansMono-Oblique.ttf" : "DejaVuSansMono.ttf";
    }
    if (bold) return face.italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf";
    return face.italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf";
}

// Index into `faces_`: monospaced, bold and italic give 4 + 2 + 1 = 7, the last of the eight. The
// bold threshold must agree with `fileName`, or one slot would stand for two files.
std::size_t slot(const FontFace& face) {
    const bool bold = static_cast<int>(face.weight) >= static_cast<int>(FontWeight::semibold);
    return (face.design == FontDesign::monospaced ? 4 : 0) + (bold ? 2 : 0) + (face.italic ? 1 : 0);
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

struct DejaVuFontBackend::Face {
    FT_Face ft = nullptr;
    double unitsPerEm = 2048;
    FontMetrics metrics;
    // Indexed directly by UTF-16 unit, so a lookup needs no hashing; the price is 128 KiB for each
    // opened face.
    std::vector<Glyph> bmp = std::vector<Glyph>(0x10000, unknownGlyph);
    std::unordered_map<char32_t, Glyph> astral;
    std::vector<double> advance;  // per glyph, -1 until read
    ~Face() {
        if (ft) FT_Done_Face(ft);
    }
};

DejaVuFontBackend::DejaVuFontBackend(std::string directory)
    : directory_(directory.empty() ? systemDirectory : std::move(directory)) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType could not start");
    library_ = library;
}

DejaVuFontBackend::~DejaVuFontBackend() {
    // Faces must be closed before their library. Members are destroyed only after this body, which
    // would be too late for `faces_`, so they are reset here.
    for (auto& f : faces_) f.reset();
    for (void* ft : fallbackFaces_) FT_Done_Face(static_cast<FT_Face>(ft));
    FT_Done_FreeType(static_cast<FT_Library>(library_));
}

std::string DejaVuFontBackend::filePath(const FontFace& face) const { return directory_ + "/" + fileName(face); }

DejaVuFontBackend::Face& DejaVuFontBackend::face(const FontFace& request) const {
    auto& f = faces_[slot(request)];
    if (f) return *f;
    // Filled in aside and moved into its slot only when complete: if reading the file throws, the
    // slot stays empty and the next request tries again.
    auto made = std::make_unique<Face>();
    const std::string path = filePath(request);
    if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &made->ft) != 0)
        throw std::runtime_error("The font " + path + " could not be read (install fonts-dejavu-core)");
    FT_Face ft = made->ft;
    made->unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
    const double em = made->unitsPerEm;
    made->metrics.ascender = ft->ascender / em;
    // FreeType measures upward from the baseline, so depths come out negative and are flipped
    // here: -512 in a font of 2048 units per em becomes 0.25.
    made->metrics.descender = -ft->descender / em;
    // The FreeType descender is negative, so adding it subtracts the depth. What remains of the
    // line height is the gap between lines, never below 0.
    made->metrics.leading = std::max(0.0, (ft->height - ft->ascender + ft->descender) / em);
    made->metrics.underlinePosition = -ft->underline_position / em;
    made->metrics.underlineThickness = ft->underline_thickness / em;
    // The OS/2 table has cap height and x-height only from version 2 on; otherwise they are
    // estimated from the ascender.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version >= 2) {
        made->metrics.capHeight = os2->sCapHeight / em;
        made->metrics.xHeight = os2->sxHeight / em;
    } else {
        made->metrics.capHeight = made->metrics.ascender * 0.75;
        made->metrics.xHeight = made->metrics.ascender * 0.55;
    }
    made->advance.assign(static_cast<std::size_t>(ft->num_glyphs), -1.0);
    f = std::move(made);
    return *f;
}

std::string DejaVuFontBackend::familyName(const FontFace& face) const {
    return face.design == FontDesign::monospaced ? "DejaVu Sans Mono" : "DejaVu Sans";
}

std::string DejaVuFontBackend::fontName(const FontFace& face) const {
    std::string name = fileName(face);
    // Drops the four characters of ".ttf".
    return name.substr(0, name.size() - 4);
}

FontMetrics DejaVuFontBackend::metrics(const FontFace& request) const {
    std::lock_guard lock(mutex_);
    return face(request).metrics;
}

// Looks in the face's cache, then in the font, then among the fallbacks. The outcome is cached
// even when it is 0, so a missing scalar is not searched for again.
Glyph DejaVuFontBackend::glyphLocked(Face& f, char32_t scalar) const {
    Glyph cached = unknownGlyph;
    if (scalar < 0x10000)
        cached = f.bmp[scalar];
    else if (auto it = f.astral.find(scalar); it != f.astral.end())
        cached = it->second;
    if (cached != unknownGlyph) return cached;

    Glyph g = static_cast<Glyph>(FT_Get_Char_Index(f.ft, scalar));
    // Control characters below 0x20 and lone surrogates get no fallback and keep the missing
    // glyph.
    if (g == 0 && scalar >= 0x20 && !(scalar >= 0xD800 && scalar <= 0xDFFF)) g = fallbackLocked(scalar);
    if (scalar < 0x10000)
        f.bmp[scalar] = g;
    else
        f.astral.emplace(scalar, g);
    return g;
}

Glyph DejaVuFontBackend::fallbackLocked(char32_t scalar) const {
    // One answer per scalar for every face: a fallback glyph, or 0 when nothing has the scalar.
    if (auto it = fallbackGlyphs_.find(scalar); it != fallbackGlyphs_.end()) return it->second;
    // The other DejaVu faces are opened once, on the first scalar a face lacks.
    if (!fallbackFacesOpened_) {
        // Set before the attempts, so files that are not installed are not tried again for every
        // scalar.
        fallbackFacesOpened_ = true;
        for (const char* other : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuMathTeXGyre.ttf"}) {
            FT_Face ft = nullptr;
            const std::string path = directory_ + "/" + other;
            if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &ft) == 0) fallbackFaces_.push_back(ft);
        }
    }
    // Stays negative until some font has the scalar; 0 is a valid advance, as for combining marks.
    double advance = -1;
    for (void* face : fallbackFaces_) {
        auto ft = static_cast<FT_Face>(face);
        if (FT_UInt index = FT_Get_Char_Index(ft, scalar); index != 0) {
            FT_Fixed adv = 0;
            if (FT_Get_Advance(ft, index, FT_LOAD_NO_SCALE, &adv) == 0)
                advance = static_cast<double>(adv) / (ft->units_per_EM > 0 ? ft->units_per_EM : 2048);
        }
        if (advance >= 0) break;
    }
    if (advance < 0 && QGuiApplication::instance() != nullptr) {
        // Qt finds the system's fallback font for the scalar; one metrics object keeps the fonts
        // it found for the next scalar.
        if (!fallbackMetrics_) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(100);
            fallbackMetrics_ = std::make_unique<QFontMetricsF>(font);
        }
        const char32_t s[1] = {scalar};
        // At 100 pixels per em, a width of 60 pixels gives an advance of 0.6.
        advance = fallbackMetrics_->horizontalAdvance(QString::fromUcs4(s, 1)) / 100.0;
    }
    Glyph g = 0;
    // Fallback glyphs run from 0xC000 to 0xFFFC at most, clear of `unknownGlyph` and `nullGlyph`.
    // Once they are used up, further scalars get 0.
    if (advance >= 0 && fallbacks_.size() < nullGlyph - 2 - fallbackGlyphBase) {
        fallbacks_.emplace_back(scalar, advance);
        // The glyph encodes the entry's index, so entries of `fallbacks_` must never be removed or
        // reordered while callers hold glyphs.
        g = static_cast<Glyph>(fallbackGlyphBase + fallbacks_.size() - 1);
    }
    fallbackGlyphs_.emplace(scalar, g);
    return g;
}

void DejaVuFontBackend::glyphs(const FontFace& request, std::u16string_view units, Glyph* out) const {
    std::lock_guard lock(mutex_);
    Face& f = face(request);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
            // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t scalar = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            out[i] = glyphLocked(f, scalar);
            // The low half still needs an entry, as `out` has one per unit; the extra increment
            // steps over it.
            out[++i] = nullGlyph;
            continue;
        }
        // Reads the cache directly to spare a call for units seen before.
        Glyph cached = f.bmp[u];
        out[i] = cached != unknownGlyph ? cached : glyphLocked(f, u);
    }
}

void DejaVuFontBackend::advances(const FontFace& request, const Glyph* glyphs, std::size_t count, double* out) const {
    std::lock_guard lock(mutex_);
    Face& f = face(request);
    for (std::size_t i = 0; i < count; ++i) {
        const Glyph g = glyphs[i];
        // Must come before the fallback test, because `nullGlyph` also lies above
        // `fallbackGlyphBase`.
        if (g == nullGlyph) {
            out[i] = 0;
        } else if (g >= fallbackGlyphBase) {
            const std::size_t k = g - fallbackGlyphBase;
            out[i] = k < fallbacks_.size() ? fallbacks_[k].second : 0.5;
        } else if (g < f.advance.size()) {
            double& a = f.advance[g];
            // Read on first use in unscaled font units and kept in ems: 1024 of 2048 units is 0.5.
            // A failed read is kept as 0.5 too.
            if (a < 0) {
                FT_Fixed adv = 0;
                a = FT_Get_Advance(f.ft, g, FT_LOAD_NO_SCALE, &adv) == 0 ? adv / f.unitsPerEm : 0.5;
            }
            out[i] = a;
        } else {
            out[i] = 0.5;
        }
    }
}

Glyph DejaVuFontBackend::glyphForScalar(const FontFace& request, char32_t scalar) const {
    std::lock_guard lock(mutex_);
    // Bypasses cache and fallbacks on purpose: 0 here tells that the face itself lacks the scalar,
    // even where `glyphs` would give a fallback glyph.
    return static_cast<Glyph>(FT_Get_Char_Index(face(request).ft, scalar));
}

std::optional<char32_t> DejaVuFontBackend::fallbackScalar(Glyph glyph) const {
    std::lock_guard lock(mutex_);
    if (glyph < fallbackGlyphBase || glyph == nullGlyph) return std::nullopt;
    const std::size_t k = glyph - fallbackGlyphBase;
    // A number in the fallback range that has not been handed out yet has no scalar.
    if (k >= fallbacks_.size()) return std::nullopt;
    return fallbacks_[k].first;
}

}  // namespace tovu::ui
