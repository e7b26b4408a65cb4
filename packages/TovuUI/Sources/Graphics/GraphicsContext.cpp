/*
 * Builds paths, manages the stack of graphics states and records drawing as a list of items. Rects
 * become a closed Path and text lines become shifted glyph runs, so a backend only has to handle
 * the few virtual primitives. The recording backend copies what it needs from the current state
 * and maps geometry by the current transform at the time of each call. Transform, clips and
 * colours must therefore be set before the call they should affect, and later changes leave
 * recorded items as they were.
 */
#include "TovuUI/Graphics/GraphicsContext.h"

#include "TovuUI/Graphics/TextLine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tovu::ui {

// Corners run in the same direction as in addRoundedRect, so under the non-zero rule a shape
// nested in another within one path adds to the fill instead of cutting a hole.
void Path::addRect(const Rect& r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void Path::addRoundedRect(const Rect& r, double rx, double ry) {
    // Each radius is limited to half its side so opposite corners cannot overlap: on a 10 by 4
    // rect, radii of 8 and 8 become 5 and 2.
    rx = std::clamp(rx, 0.0, r.width() / 2);
    ry = std::clamp(ry, 0.0, r.height() / 2);
    if (rx <= 0 || ry <= 0) return addRect(r);
    constexpr double k = 0.5522847498;  // cubic approximation of a quarter circle
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    curveTo({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    curveTo({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    curveTo({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    curveTo({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    close();
}

// With radii of half each side the straight edges shrink to zero length, leaving four quarter
// curves.
void Path::addEllipse(const Rect& r) { addRoundedRect(r, r.width() / 2, r.height() / 2); }

std::optional<Point> Path::currentPoint() const {
    if (elements_.empty()) return std::nullopt;
    const Element& last = elements_.back();
    switch (last.type) {
        case ElementType::moveTo:
        case ElementType::lineTo:
            return last.points[0];
        case ElementType::quadTo:
            return last.points[1];
        case ElementType::curveTo:
            return last.points[2];
        case ElementType::close:
            break;
    }
    // After a close the point is that of the latest moveTo: move (1,1), line (5,1), close gives
    // (1,1).
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if (it->type == ElementType::moveTo) return it->points[0];
    return elements_.front().points[0];
}

void Path::addArc(double startAngle, double sweep, const AffineTransform& t) {
    if (!std::isfinite(startAngle) || !std::isfinite(sweep)) return;
    const Point start = t.apply({std::cos(startAngle), std::sin(startAngle)});
    const std::optional<Point> current = currentPoint();
    if (!current) {
        moveTo(start);
    } else if (std::abs(current->x - start.x) > 1e-9 || std::abs(current->y - start.y) > 1e-9) {
        lineTo(start);
    }
    // Subtracting 1e-9 before rounding up keeps rounding noise from adding a piece, so a sweep of
    // pi gives 2. A zero sweep still gives one piece, with all its points at the start.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / pieces;
    // Control points of a unit arc of `step` radians: 4/3 tan(step/4) along the tangents.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // A negative sweep makes both step and k negative, which turns the control points to the other
    // side without a separate case.
    double a = startAngle;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        curveTo(t.apply({ca - k * sa, sa + k * ca}), t.apply({cb + k * sb, sb - k * cb}), t.apply({cb, sb}));
        a = b;
    }
}

Rect Path::boundingBox() const {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    for (const auto& e : elements_) {
        // Only the points an element type uses are counted; a close holds zeros that would
        // otherwise stretch the box to the origin.
        const int n = e.type == ElementType::close     ? 0
                      : e.type == ElementType::quadTo  ? 2
                      : e.type == ElementType::curveTo ? 3
                                                       : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.points[i].x), y0 = std::min(y0, e.points[i].y);
            x1 = std::max(x1, e.points[i].x), y1 = std::max(y1, e.points[i].y);
            any = true;
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

Path Path::transformed(const AffineTransform& t) const {
    Path p;
    p.elements_ = elements_;
    for (auto& e : p.elements_)
        for (auto& q : e.points) q = t.apply(q);
    return p;
}

void GraphicsContext::saveState() {
    stack_.push_back(state_);
    didSave();
}

// When the stack is empty didRestore is not called either, so a backend mirroring the stack sees
// only restores that match a save.
void GraphicsContext::restoreState() {
    if (stack_.empty()) return;
    state_ = std::move(stack_.back());
    stack_.pop_back();
    didRestore();
}

void GraphicsContext::clip(const Rect& r) {
    Path p;
    p.addRect(r);
    clip(p);
}

// The clip is mapped now, so later transform changes do not move it. Clips only accumulate;
// restoring an earlier state is what drops them.
void GraphicsContext::clip(const Path& p) { state_.clips.push_back(p.transformed(state_.ctm)); }

void GraphicsContext::fill(const Rect& r) {
    Path p;
    p.addRect(r);
    drawPath(p, true);
}

void GraphicsContext::stroke(const Rect& r) {
    Path p;
    p.addRect(r);
    drawPath(p, false);
}

void GraphicsContext::drawTextLine(const TextLine& line, Point origin, const ColorValue& color) {
    const Color resolved = resolve(color);
    // Each run is taken by value because its colour and positions are changed here, while the line
    // stays reusable at other origins.
    for (GlyphRun run : line.glyphRuns()) {
        run.color = resolved;
        for (auto& p : run.positions) p = {p.x + origin.x, p.y + origin.y};
        drawGlyphRun(run);
    }
}

void GraphicsContext::drawTextLine(const TextLine& line, Point origin) {
    for (std::size_t i = 0; i < line.glyphRuns().size(); ++i) {
        GlyphRun run = line.glyphRuns()[i];
        // The index ties a run to its colour in the line, which is looked up with the context's
        // present appearance.
        run.color = line.color(i, appearance());
        for (auto& p : run.positions) p = {p.x + origin.x, p.y + origin.y};
        drawGlyphRun(run);
    }
}

RecordingContext::Item RecordingContext::base(Kind kind) const {
    Item item;
    item.kind = kind;
    item.alpha = state().alpha;
    item.clips = state().clips;
    return item;
}

void RecordingContext::drawPath(const Path& userPath, bool fill) {
    Item item = base(fill ? Kind::fillPath : Kind::strokePath);
    item.path = userPath.transformed(ctm());
    item.bounds = item.path.boundingBox();
    item.color = fill ? state().fill : state().stroke;
    // The width is kept in user units, and the bounds below come from the path's points alone,
    // without the stroke's thickness.
    item.lineWidth = fill ? 0 : state().lineWidth;
    item.cap = state().cap;
    item.join = state().join;
    item.dash = state().dash;
    items_.push_back(std::move(item));
}

void RecordingContext::drawImageIn(const Image& image, const Rect& userRect) {
    Item item = base(Kind::image);
    Path p;
    p.addRect(userRect);
    item.path = p.transformed(ctm());
    item.bounds = item.path.boundingBox();
    // For an image, positions holds one entry with its pixel width and height, not a place.
    item.positions = {{static_cast<double>(image.width), static_cast<double>(image.height)}};
    items_.push_back(std::move(item));
}

void RecordingContext::drawGlyphRun(const GlyphRun& run) {
    Item item = base(Kind::glyphs);
    item.color = run.color;
    item.glyphs = run.glyphs;
    item.characters = run.characters;
    item.fontName = run.font.fontName();
    item.fontSize = run.font.pointSize();
    std::vector<double> advances(run.glyphs.size());
    run.font.advances(run.glyphs.data(), run.glyphs.size(), advances.data());
    Rect bounds;
    for (std::size_t i = 0; i < run.positions.size(); ++i) {
        const Point p = ctm().apply(run.positions[i]);
        item.positions.push_back(p);
        // The glyph's far end is its position plus its advance, mapped separately so that the
        // transform applies to the advance too.
        const Point q = ctm().apply({run.positions[i].x + (i < advances.size() ? advances[i] : 0), run.positions[i].y});
        const double up = isFlipped() ? -run.font.ascender() : run.font.ascender();
        Rect glyph{std::min(p.x, q.x), std::min(p.y, p.y + up), std::abs(q.x - p.x),
                   run.font.ascender() + run.font.descender()};
        // A glyph with no advance still counts, as unionWith skips only rects lacking both width
        // and height. In a flipped context with no transform, baseline 20, ascender 10 and
        // descender 3 give a box from y 10 to 23.
        bounds = bounds.unionWith(glyph);
    }
    item.bounds = bounds;
    items_.push_back(std::move(item));
}

// Layers are markers in the item list: what is drawn between them lies between them in order, and
// the begin marker carries the alpha for the whole layer.
void RecordingContext::beginLayer() { items_.push_back(base(Kind::beginLayer)); }
void RecordingContext::endLayer() { items_.push_back(base(Kind::endLayer)); }

}  // namespace tovu::ui
