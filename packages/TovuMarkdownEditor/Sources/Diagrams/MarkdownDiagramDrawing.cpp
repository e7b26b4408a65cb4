/*
 * Turns a parsed list of drawing operations into calls on a graphics context, resolving paints
 * against a theme only at that moment, so one drawing can be shown under different themes. Drawing
 * walks the operations in order: shapes fill and stroke paths, text operations place lines already
 * laid out, and layer operations open and close nested groups on the context's state stack. A
 * separate mutex-guarded cache supplies fonts for measuring text.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"

#include "TovuPlatform/text/Utf.h"

#include <cmath>
#include <functional>

namespace tovu {

ZezuPaint ZezuPaint::rgba(double red, double green, double blue, double alpha) {
    ZezuPaint paint;
    paint.kind_ = Kind::rgba;
    paint.color_ = {red, green, blue, alpha};
    return paint;
}

ZezuPaint ZezuPaint::token(std::string name, ZezuPaint fallback) {
    ZezuPaint paint;
    paint.kind_ = Kind::token;
    paint.name_ = std::move(name);
    // Copies of a token share this one immutable fallback, which may itself be a token, so
    // fallbacks can form a chain.
    paint.fallback_ = std::make_shared<const ZezuPaint>(std::move(fallback));
    return paint;
}

const ZezuPaint& ZezuPaint::fallback() const {
    // Allocated once and never destroyed, so the returned reference stays valid even during static
    // destruction at exit.
    static const ZezuPaint& nothing = *new ZezuPaint();
    return fallback_ ? *fallback_ : nothing;
}

std::optional<ui::Color> ZezuPaint::resolve(const ZezuTheme& theme) const { return resolve(theme, 0); }

std::optional<ui::Color> ZezuPaint::resolve(const ZezuTheme& theme, int depth) const {
    // The public overload starts at 0, so a loop such as a naming b and b naming a ends here
    // instead of recursing forever.
    if (depth > 32) return std::nullopt;
    switch (kind_) {
        case Kind::rgba:
            return color_;
        case Kind::none:
            return std::nullopt;
        case Kind::token:
            break;
    }
    // A theme entry wins even when it resolves to nothing; the fallback serves only names the
    // theme lacks.
    if (auto entry = theme.paints.find(name_); entry != theme.paints.end())
        return entry->second.resolve(theme, depth + 1);
    return fallback().resolve(theme, depth + 1);
}

bool operator==(const ZezuPaint& a, const ZezuPaint& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ZezuPaint::Kind::rgba:
            return a.color_ == b.color_;
        case ZezuPaint::Kind::token:
            return a.name_ == b.name_ && a.fallback() == b.fallback();
        case ZezuPaint::Kind::none:
            return true;
    }
    return false;
}

std::size_t ZezuFontSpecHash::operator()(const ZezuFontSpec& spec) const {
    // The three flags fill the low bits that multiplying by 8 leaves free: bold and mono give 1 +
    // 4 = 5.
    const std::size_t bits = (spec.bold ? 1u : 0u) | (spec.italic ? 2u : 0u) | (spec.mono ? 4u : 0u);
    return std::hash<double>()(spec.size) * 8 + bits;
}

ZezuFontCache& ZezuFontCache::shared() {
    static ZezuFontCache& cache = *new ZezuFontCache();
    return cache;
}

ui::Font ZezuFontCache::font(const ZezuFontSpec& spec) {
    // Held while the font is made too, so two threads asking for the same spec cannot both create
    // it.
    std::lock_guard lock(mutex_);
    if (auto found = fonts_.find(spec); found != fonts_.end()) return found->second;
    const ui::FontWeight weight = spec.bold ? ui::FontWeight::bold : ui::FontWeight::regular;
    ui::Font font = spec.mono ? ui::Font::monospaced(spec.size, weight, spec.italic)
                              : ui::Font::system(spec.size, weight, spec.italic);
    fonts_.emplace(spec, font);
    return font;
}

double ZezuFontCache::width(const std::string& text, double size, int style) {
    // Divides once even if both bits are set: 19.2 becomes 16.
    if (style & (8 | 16)) size /= 1.2;
    const ZezuFontSpec spec{size, (style & 1) != 0, (style & 2) != 0, (style & 4) != 0};
    return font(spec).width(platform::toUTF16(text));
}

namespace {

bool invertible(const ui::AffineTransform& t) {
    // A scale of 0 on one axis gives 0 here, and NaN or infinite entries fail the finite checks.
    const double determinant = t.a * t.d - t.b * t.c;
    return std::isfinite(determinant) && determinant != 0 && std::isfinite(t.tx) && std::isfinite(t.ty);
}

void drawShape(ui::GraphicsContext& context, const ZezuShapeOp& shape, const ZezuTheme& theme) {
    if (auto fill = shape.fill.resolve(theme)) {
        context.setFillColor(fill->withAlpha(fill->alpha * shape.fillOpacity));
        context.fill(shape.path);
    }
    const auto stroke = shape.stroke.resolve(theme);
    if (stroke && shape.line.width > 0) {
        context.setStrokeColor(stroke->withAlpha(stroke->alpha * shape.strokeOpacity));
        context.setLineWidth(shape.line.width);
        context.setLineCap(shape.line.cap);
        context.setLineJoin(shape.line.join);
        // Set even when empty, because shapes share one context state and would otherwise inherit
        // the previous shape's dashes.
        context.setLineDash(0, shape.line.dashes);
        context.stroke(shape.path);
    }
}

}  // namespace

void ZezuDrawing::draw(ui::GraphicsContext& context, const ZezuTheme& theme, ZezuFontCache& /*fonts*/,
                       double scale) const {
    const double boxWidth = viewBox.width(), boxHeight = viewBox.height();
    // The negated comparisons also reject NaN.
    if (!(boxWidth > 0) || !(boxHeight > 0) || !std::isfinite(boxWidth) || !std::isfinite(boxHeight)) return;
    const std::size_t depth = context.stateDepth();
    context.saveState();
    // Points are shifted first, then scaled: with a viewBox starting at x 10 and 200 wide, width
    // 400 and scale 2, x 60 lands at (60 - 10) * 4 = 200.
    context.scale(scale * width / boxWidth, scale * height / boxHeight);
    context.translate(-viewBox.x(), -viewBox.y());
    for (const ZezuOp& op : ops) {
        if (const auto* shape = std::get_if<ZezuShapeOp>(&op)) {
            drawShape(context, *shape, theme);
        } else if (const auto* text = std::get_if<ZezuTextOp>(&op)) {
            if (!invertible(text->transform)) continue;
            context.saveState();
            context.concat(text->transform);
            for (const ZezuTextLine& line : text->lines) {
                const auto fill = line.fill.resolve(theme);
                if (fill && line.line) context.drawTextLine(*line.line, line.origin, *fill);
            }
            context.restoreState();
        } else if (const auto* layer = std::get_if<ZezuBeginLayerOp>(&op)) {
            context.saveState();
            // Multiplies the current alpha, so nested layers of 0.5 and 0.5 reach 0.25.
            context.setAlpha(context.state().alpha * layer->opacity);
            context.beginTransparencyLayer();
        } else {
            // An end without its begin (never made by the parser) must not restore the caller's state.
            if (context.stateDepth() <= depth + 1) continue;
            context.endTransparencyLayer();
            context.restoreState();
        }
    }
    // Closes layers left open: from depth 3, two unclosed layers leave 6, and the loop stops at 4,
    // this method's own saved state.
    while (context.stateDepth() > depth + 1) {
        context.endTransparencyLayer();
        context.restoreState();
    }
    context.restoreState();
}

}  // namespace tovu
