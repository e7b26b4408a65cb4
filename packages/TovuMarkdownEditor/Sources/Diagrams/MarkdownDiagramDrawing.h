#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Graphics/TextLine.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tovu {

struct ZezuTheme;

// A paint of the drawings made from diagram and formula SVG: an sRGB colour (components not
// clamped), a theme variable resolved when drawing with a paint to use when the theme lacks it,
// or nothing.
class ZezuPaint {
public:
    enum class Kind { rgba, token, none };

    ZezuPaint() = default;  // none
    static ZezuPaint rgba(double red, double green, double blue, double alpha);
    // `name` without its leading "--", for example "zezu-fg".
    static ZezuPaint token(std::string name, ZezuPaint fallback);
    static ZezuPaint none() { return {}; }

    Kind kind() const { return kind_; }
    // The components of an rgba paint (zero otherwise).
    const ui::Color& color() const { return color_; }
    const std::string& name() const { return name_; }
    // The fallback of a token (none otherwise).
    const ZezuPaint& fallback() const;

    // The colour this paint stands for in `theme`: a token takes the theme's entry (itself
    // resolved, so entries may name each other), else its fallback. Chains of tokens deeper than
    // 32 (a theme whose entries name each other in a loop) resolve to nothing.
    std::optional<ui::Color> resolve(const ZezuTheme& theme) const;

    friend bool operator==(const ZezuPaint& a, const ZezuPaint& b);

private:
    std::optional<ui::Color> resolve(const ZezuTheme& theme, int depth) const;

    Kind kind_ = Kind::none;
    ui::Color color_{0, 0, 0, 0};
    std::string name_;
    std::shared_ptr<const ZezuPaint> fallback_;
};

// The drawing-time palette: theme variable names (without "--") to paints.
struct ZezuTheme {
    std::map<std::string, ZezuPaint> paints;
};

struct ZezuLineStyle {
    double width = 1;  // already multiplied by the shape transform's scale
    ui::LineCap cap = ui::LineCap::butt;
    ui::LineJoin join = ui::LineJoin::miter;
    std::vector<double> dashes;  // already scaled; empty for a solid line
    friend bool operator==(const ZezuLineStyle&, const ZezuLineStyle&) = default;
};

enum class ZezuAnchor { start, middle, end };

// The font cache's key.
struct ZezuFontSpec {
    double size = 16;
    bool bold = false;
    bool italic = false;
    bool mono = false;
    friend bool operator==(const ZezuFontSpec&, const ZezuFontSpec&) = default;
};

struct ZezuFontSpecHash {
    std::size_t operator()(const ZezuFontSpec& spec) const;
};

// Fonts for diagram and formula text, made once per size and style and kept for the life of
// the process.
// Thread-safe: the parsers of both engines and the diagram renderer's measuring call use it at once.
class ZezuFontCache {
public:
    static ZezuFontCache& shared();

    // The system interface font at the asked size (the monospaced one when mono is asked), bold
    // and italic as asked.
    ui::Font font(const ZezuFontSpec& spec);
    // The width of `text` (UTF-8) on one line in the font of `size` and `style` bits: 1 bold,
    // 2 italic, 4 mono; 8 or 16 measure at the size divided by 1.2.
    double width(const std::string& text, double size, int style);

private:
    std::mutex mutex_;
    std::unordered_map<ZezuFontSpec, ui::Font, ZezuFontSpecHash> fonts_;
};

// One laid-out run of a text element, its baseline starting at `origin` in the element's space.
struct ZezuTextLine {
    std::u16string text;
    std::shared_ptr<const ui::TextLine> line;
    ui::Point origin;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    ZezuPaint fill;
};

struct ZezuShapeOp {
    ui::Path path;  // in root user space
    ZezuPaint fill;
    double fillOpacity = 1;
    ZezuPaint stroke;
    double strokeOpacity = 1;
    ZezuLineStyle line;
};

struct ZezuTextOp {
    std::vector<ZezuTextLine> lines;
    ui::AffineTransform transform;  // the text element's space to root user space
};

struct ZezuBeginLayerOp {
    double opacity = 1;  // below 1
};

struct ZezuEndLayerOp {};

using ZezuOp = std::variant<ZezuShapeOp, ZezuTextOp, ZezuBeginLayerOp, ZezuEndLayerOp>;

// Why an SVG text could not be read: malformed XML (or a document type declaration, which the
// renderers never write and which could declare entities). `code` is always 1.
class ZezuDrawingError : public Error {
public:
    explicit ZezuDrawingError(const std::string& message) : Error(message) {}
    static constexpr const char* domain = "ZezuDrawing";
    int code() const { return 1; }
};

// A parsed SVG drawing: its size, its viewBox and its drawing operations in document order, with
// paths already in root space and text already laid out. Immutable once made; may be drawn on
// several threads at once.
struct ZezuDrawing {
    double width = 0;
    double height = 0;
    ui::Rect viewBox;
    std::vector<ZezuOp> ops;

    // Reads the SVG subset the renderers write: shapes and text in any element, styles from
    // attributes and "style" declarations (no style sheets), paths mapped into root space and
    // text laid out in lines now. Theme references in fill and stroke stay tokens; those in other
    // properties resolve against `variables` (or their fallbacks). Runs on the calling thread.
    // Throws ZezuDrawingError when the XML is malformed; everything else unreadable is skipped.
    static ZezuDrawing parse(std::string_view svg, const std::map<std::string, std::string>& variables,
                             ZezuFontCache& fonts);

    // Draws the drawing at `width` × `scale` by `height` × `scale` with its top-left corner at the
    // context's origin; the context's y axis must point down. Token paints resolve against
    // `theme`. The context's state is the same afterwards. A viewBox without a positive finite
    // size draws nothing, and a text operation whose transform cannot be inverted is skipped.
    void draw(ui::GraphicsContext& context, const ZezuTheme& theme, ZezuFontCache& fonts, double scale) const;
};

}  // namespace tovu
