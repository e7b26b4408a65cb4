#include "TovuUI/Graphics/QPainterContext.h"

#include "TovuUI/Fonts/DejaVuFontBackend.h"
#include "TovuUI/Graphics/CoverageMask.h"
#include "TovuUI/Graphics/PixelBlend.h"
#include "TovuUI/Graphics/PixelRuns.h"

#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QRegion>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace tovu::ui {

namespace {

QColor toQColor(const Color& c, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(std::clamp(c.alpha * alpha, 0.0, 1.0)));
}

QTransform toQTransform(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

QPainterPath toQPath(const Path& path) {
    QPainterPath q;
    q.setFillRule(Qt::WindingFill);  // non-zero winding, as the drawing model fills
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case Path::ElementType::moveTo:
                q.moveTo(e.points[0].x, e.points[0].y);
                break;
            case Path::ElementType::lineTo:
                q.lineTo(e.points[0].x, e.points[0].y);
                break;
            case Path::ElementType::quadTo:
                q.quadTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
                break;
            case Path::ElementType::curveTo:
                q.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
                break;
            case Path::ElementType::close:
                q.closeSubpath();
                break;
        }
    }
    return q;
}

// The path with its curves replaced by lines that stray at most `tolerance` from them. Qt's
// raster engine flattens curves to a quarter pixel, which shows as a step in coverage along
// every curved edge (glyphs above all).
QPainterPath flattened(const QPainterPath& path, double tolerance) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.moveTo(e);
            last = e;
        } else if (e.isLineTo()) {
            out.lineTo(e);
            last = e;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF p0 = last, p1 = e, p2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
            // Chords of n equal steps stray at most an eighth of the second derivative's bound
            // over n squared.
            const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
            const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
            const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / tolerance))), 1, 1000);
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                out.lineTo(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
            }
            last = p3;
            i += 2;
        }
    }
    return out;
}

}  // namespace

struct QPainterContext::Layer {
    QImage image;
    std::unique_ptr<QPainter> painter;
    double alpha = 1;
    std::vector<Path> clips;
};

QPainterContext::QPainterContext(QPainter& painter, double height, bool flipped, Appearance appearance)
    : GraphicsContext(flipped, appearance), base_(painter) {
    if (!flipped) concat(AffineTransform{1, 0, 0, -1, 0, height});
}

double QPainterContext::devicePixelRatio() const {
    const QPaintDevice* device = base_.device();
    return device ? device->devicePixelRatioF() : 1;
}

void QPainterContext::drawPixels(const QImage& image, Point userOrigin) {
    endGlyphRuns();
    if (image.isNull()) return;
    QPainter& p = painter();
    p.save();
    applyClips(p);
    p.setTransform(toQTransform(ctm()));
    p.setOpacity(state().alpha);
    p.drawImage(QPointF(userOrigin.x, userOrigin.y), image);
    p.restore();
}

QPainterContext::~QPainterContext() {
    endGlyphRuns();
    while (!layers_.empty()) endLayer();
}

void QPainterContext::endGlyphRuns() {
    if (!glyphRuns_) return;
    // A painter ended before its context has no state left to restore.
    if (glyphRuns_->painter->isActive()) glyphRuns_->painter->restore();
    glyphRuns_.reset();
}

QPainter& QPainterContext::painter() { return layers_.empty() ? base_ : *layers_.back()->painter; }

namespace {

// The rectangle a path is when it is one axis-aligned rectangle (as views clip to their bounds).
std::optional<QRectF> axisAlignedRect(const Path& path) {
    const auto& e = path.elements();
    if (e.size() != 5 || e[0].type != Path::ElementType::moveTo || e[4].type != Path::ElementType::close)
        return std::nullopt;
    for (int i = 1; i < 4; ++i)
        if (e[static_cast<std::size_t>(i)].type != Path::ElementType::lineTo) return std::nullopt;
    const Point a = e[0].points[0], b = e[1].points[0], c = e[2].points[0], d = e[3].points[0];
    const bool horizontalFirst = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    const bool verticalFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
    if (!horizontalFirst && !verticalFirst) return std::nullopt;
    return QRectF(QPointF(std::min(a.x, c.x), std::min(a.y, c.y)), QPointF(std::max(a.x, c.x), std::max(a.y, c.y)));
}

// Whether a path is a rectangle whose edges fall on whole pixels of a raster device: the raster
// engine's rectangle fill covers exactly its pixels, wholly, as its path rasterizer does, without
// scanning an outline (backgrounds, rules, a table's grid lines, many of them at each paint).
bool wholePixelRect(const QPainter& p, const Path& path) {
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    const auto rect = axisAlignedRect(path);
    if (!rect) return false;
    const QPaintDevice* device = engine->paintDevice();
    const double ratio = device ? device->devicePixelRatioF() : 1;
    const QTransform toPixels = p.combinedTransform() * QTransform::fromScale(ratio, ratio);
    if (toPixels.type() > QTransform::TxScale) return false;
    const QRectF pixels = toPixels.mapRect(*rect);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    return whole(pixels.left()) && whole(pixels.top()) && whole(pixels.right()) && whole(pixels.bottom());
}

}  // namespace

void QPainterContext::applyClips(QPainter& p) {
    p.setClipping(false);
    p.resetTransform();
    bool first = true;
    for (const Path& clip : state().clips) {
        // Rectangles clip much faster as rectangles than as paths, and every view clips to one.
        const Qt::ClipOperation operation = first ? Qt::ReplaceClip : Qt::IntersectClip;
        if (const auto rect = axisAlignedRect(clip))
            p.setClipRect(*rect, operation);
        else
            p.setClipPath(toQPath(clip), operation);
        first = false;
    }
}

void QPainterContext::drawPixels(const PixelRuns& pixels, Point userOrigin) {
    endGlyphRuns();
    QPainter& p = painter();
    QPaintEngine* engine = p.paintEngine();
    // A widget's painter draws into its window's backing store: the engine's device.
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const AffineTransform& m = ctm();
    if (pixels.hasRuns() && device && device->devType() == QInternal::Image && m.a == 1 && m.b == 0 && m.c == 0 &&
        m.d == 1 && state().alpha == 1 && p.opacity() == 1 &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver && p.worldTransform().isInvertible()) {
        auto* target = static_cast<QImage*>(device);
        // From the context's coordinates (the painter's world, which the context replaces) to device
        // pixels: the painter's view, redirection and density. Rectangle clips snap to device pixels
        // as Qt snaps them, each edge to the nearest pixel edge; a system clip is in device pixels.
        const QTransform base = p.worldTransform().inverted() * p.deviceTransform();
        const auto snap = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
        bool rectangles = base.type() <= QTransform::TxScale && base.m11() > 0 && base.m22() > 0;
        QRect clip = target->rect();
        for (const Path& path : state().clips) {
            const auto rect = axisAlignedRect(path);
            if (!rect) {
                rectangles = false;
                break;
            }
            const QRectF mapped = base.mapRect(*rect);
            clip &= QRect(QPoint(snap(mapped.left()), snap(mapped.top())),
                          QPoint(snap(mapped.right()) - 1, snap(mapped.bottom()) - 1));
        }
        if (rectangles && target->isDetached() &&
            (target->format() == QImage::Format_ARGB32_Premultiplied || target->format() == QImage::Format_RGB32)) {
            const QPointF at = base.map(QPointF(userOrigin.x + m.tx, userOrigin.y + m.ty));
            const QPoint origin(snap(at.x()), snap(at.y()));
            const QRegion system = engine->systemClip();
            if (system.isEmpty()) {
                pixels.blendOnto(*target, origin, clip);
            } else {
                for (const QRect& part : system& clip) pixels.blendOnto(*target, origin, part);
            }
            return;
        }
    }
    drawPixels(pixels.image(), userOrigin);
}

namespace {

// Whether a path is one convex polygon of straight edges: it cannot overlap itself, so summing its
// edges' coverage, as Qt does, is as good as counting each pixel once.
bool convexPolygon(const Path& path) {
    const auto& e = path.elements();
    if (e.size() < 4 || e.size() > 64 || e[0].type != Path::ElementType::moveTo) return false;
    std::vector<Point> points{e[0].points[0]};
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (e[i].type == Path::ElementType::lineTo)
            points.push_back(e[i].points[0]);
        else if (e[i].type != Path::ElementType::close || i + 1 != e.size())
            return false;
    }
    int turn = 0;
    double winding = 0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = points[i], b = points[(i + 1) % n], c = points[(i + 2) % n];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (cross == 0) continue;
        const int sign = cross > 0 ? 1 : -1;
        if (turn != 0 && sign != turn) return false;
        turn = sign;
        winding += std::atan2(cross, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
    }
    // Turning one way all round, exactly once (a star turns one way twice).
    return turn != 0 && std::abs(std::abs(winding) - 2 * M_PI) < 1e-6;
}

bool samePaths(const std::vector<Path>& a, const std::vector<Path>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Path& x, const Path& y) {
        return std::equal(x.elements().begin(), x.elements().end(), y.elements().begin(), y.elements().end(),
                          [](const Path::Element& e, const Path::Element& f) {
                              return e.type == f.type && e.points[0] == f.points[0] && e.points[1] == f.points[1] &&
                                     e.points[2] == f.points[2];
                          });
    });
}

}  // namespace

namespace {

// The outline a pen draws around a path, in the path's space; the last ones made are kept for
// the thread, each with the path and pen it was made for.
// Curves are flattened finely enough for the device: a tenth of a pixel at `scale` pixels a unit.
const QPainterPath& strokeOutline(const Path& path, const QPen& drawn, double scale) {
    // The outline does not depend on the colour: one path stroked in two colours shares it.
    QPen pen = drawn;
    pen.setColor(Qt::black);
    struct Made {
        std::vector<Path::Element> elements;
        QPen pen;
        double threshold = 0;
        QPainterPath outline;
    };
    const double threshold = 0.1 / std::max(scale, 1e-3);
    thread_local std::unordered_map<std::size_t, Made> made;
    std::size_t hash = std::hash<double>()(pen.widthF()) ^ (std::hash<double>()(threshold) << 4) ^
                       (static_cast<std::size_t>(pen.capStyle()) << 8) ^
                       (static_cast<std::size_t>(pen.joinStyle()) << 12);
    for (const Path::Element& e : path.elements()) {
        hash = hash * 1099511628211u + static_cast<std::size_t>(e.type);
        for (const Point& point : e.points)
            hash = (hash * 1099511628211u) ^ std::hash<double>()(point.x) ^ (std::hash<double>()(point.y) << 1);
    }
    const auto same = [&](const Made& m) {
        return m.pen == pen && m.threshold == threshold &&
               std::equal(m.elements.begin(), m.elements.end(), path.elements().begin(), path.elements().end(),
                          [](const Path::Element& a, const Path::Element& b) {
                              return a.type == b.type && a.points[0] == b.points[0] && a.points[1] == b.points[1] &&
                                     a.points[2] == b.points[2];
                          });
    };
    if (auto found = made.find(hash); found != made.end() && same(found->second)) return found->second.outline;
    if (made.size() >= 4096) made.clear();
    QPainterPathStroker stroker(pen);
    stroker.setCurveThreshold(threshold);
    // Round joins and caps come back as curves: they are flattened once here, with the rest.
    // Qt's dasher measures curves by a coarse flattening of its own (half a unit), so dashes
    // drift along curves; measured along the fine lines they fall where the curve's length puts them.
    const QPainterPath line = pen.style() == Qt::CustomDashLine ? flattened(toQPath(path), threshold) : toQPath(path);
    QPainterPath outline = flattened(stroker.createStroke(line), threshold);
    outline.setFillRule(Qt::WindingFill);
    Made& entry = made[hash];
    entry = Made{path.elements(), pen, threshold, outline};
    return entry.outline;
}

}  // namespace

QPainter& QPainterContext::openPainter() {
    QPainter& p = painter();
    if (glyphRuns_ && (glyphRuns_->painter != &p || !samePaths(glyphRuns_->clips, state().clips))) endGlyphRuns();
    if (!glyphRuns_) {
        p.save();
        applyClips(p);
        p.setRenderHint(QPainter::Antialiasing, true);
        glyphRuns_ = GlyphRunState{&p, state().clips, QTransform()};
    }
    return p;
}

void QPainterContext::setOpenTransform(QPainter& p, const QTransform& transform) {
    if (glyphRuns_->transform == transform) return;
    p.setTransform(transform);
    glyphRuns_->transform = transform;
}

namespace {

// The coverage of a path under a device transform within `bounds`. Pictures are redrawn with the
// same paths in the same places over and over: the last masks made are kept for the thread, up to
// a bounded size, each with the path, transform and bounds it was made for.
const CoverageMask& coverageOf(const QPainterPath& path, const QTransform& transform, const QRect& bounds) {
    struct Made {
        QPainterPath path;
        std::array<double, 6> matrix;  // compared exactly: QTransform's own comparison is fuzzy
        QRect bounds;
        CoverageMask mask;
    };
    thread_local std::unordered_map<std::size_t, Made> made;
    thread_local std::size_t bytes = 0;
    const auto mix = [](std::size_t h, double v) { return (h ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211u; };
    const std::array<double, 6> matrix{transform.m11(), transform.m12(), transform.m21(),
                                       transform.m22(), transform.dx(),  transform.dy()};
    std::size_t hash = 14695981039346656037u;
    for (const double v : matrix) hash = mix(hash, v);
    hash = mix(mix(mix(mix(hash, bounds.x()), bounds.y()), bounds.width()), bounds.height());
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        hash = mix(mix(mix(hash, e.x), e.y), double(e.type));
    }
    const auto same = [&](const Made& m) {
        if (m.matrix != matrix || m.bounds != bounds || m.path.elementCount() != count) return false;
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element &a = m.path.elementAt(i), &b = path.elementAt(i);
            if (a.x != b.x || a.y != b.y || a.type != b.type) return false;
        }
        return true;
    };
    if (auto found = made.find(hash); found != made.end() && same(found->second)) return found->second.mask;
    CoverageMask mask = CoverageMask::ofPath(path, transform, bounds);
    if (bytes + mask.alpha.size() > (std::size_t(64) << 20) || made.size() >= 4096) {
        made.clear();
        bytes = 0;
    }
    bytes += mask.alpha.size();
    Made& entry = made[hash];
    entry = Made{path, matrix, bounds, std::move(mask)};
    return entry.mask;
}

}  // namespace

// Qt's raster engine adds up the coverage of every edge in a pixel, so where an outline overlaps
// itself (a line doubling back, a stroke's inner joins) edge pixels come out too dark: the
// outline's coverage is made here with each pixel counted once, and blended in its colour.
void QPainterContext::fillCovered(QPainter& p, const QPainterPath& flat, const QColor& colour) {
    QPaintDevice* device = p.device();
    const double ratio = device->devicePixelRatioF();
    // An image measures itself in pixels, other devices in units of `ratio` pixels.
    auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    QRect bounds(0, 0, image ? image->width() : static_cast<int>(std::ceil(device->width() * ratio)),
                 image ? image->height() : static_cast<int>(std::ceil(device->height() * ratio)));
    // Into a premultiplied image under whole-pixel rectangular clips (a view's bounds, at most)
    // the mask is blended here, as a span of pixels; anything else goes through the painter.
    bool direct = image &&
                  (image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32) &&
                  p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1;
    // The mask is made only where the rectangular clips let it show (whole pixels around them):
    // what falls outside them is dropped, by the painter or by the blend below, so a view drawing
    // a long path into a small dirty area pays for that area only.
    for (const Path& clip : state().clips) {
        const auto rect = axisAlignedRect(clip);
        const QRectF pixels = rect ? QRectF(rect->topLeft() * ratio, rect->bottomRight() * ratio) : QRectF();
        if (rect) bounds &= pixels.toAlignedRect();
        direct = direct && rect && pixels == QRectF(pixels.toRect());
    }
    const CoverageMask& mask = coverageOf(flat, p.transform() * QTransform::fromScale(ratio, ratio), bounds);
    if (mask.alpha.empty()) return;
    const QRgb premultiplied = qPremultiply(colour.rgba());
    const auto scaled = [&](unsigned m) { return m == 255 ? premultiplied : byteMul(premultiplied, m); };
    const int width = mask.rect.width(), height = mask.rect.height();
    if (direct) {
        // Written where the painter writes, without detaching the image from copies made meanwhile.
        auto* bits = const_cast<uchar*>(image->constBits());
        const qsizetype stride = image->bytesPerLine();
        for (const CoverageMask::Run& run : mask.runs) {
            auto* out = reinterpret_cast<QRgb*>(bits + (mask.rect.top() + run.row) * stride) + mask.rect.left();
            const std::uint8_t* in = mask.alpha.data() + std::size_t(run.row) * std::size_t(width);
            for (int x = run.begin; x < run.end; ++x) out[x] = sourceOver(scaled(in[x]), out[x]);
        }
        return;
    }
    QImage picture(mask.rect.size(), QImage::Format_ARGB32_Premultiplied);
    const std::uint8_t* in = mask.alpha.data();
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) out[x] = scaled(*in++);
    }
    picture.setDevicePixelRatio(ratio);
    setOpenTransform(p, QTransform());
    p.drawImage(QPointF(mask.rect.left() / ratio, mask.rect.top() / ratio), picture);
}

void QPainterContext::drawPath(const Path& userPath, bool fill) {
    QPainter& p = openPainter();
    setOpenTransform(p, toQTransform(ctm()));
    if (fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(state().fill, state().alpha));
    } else {
        QPen pen(toQColor(state().stroke, state().alpha));
        pen.setWidthF(state().lineWidth);
        pen.setCapStyle(state().cap == LineCap::round    ? Qt::RoundCap
                        : state().cap == LineCap::square ? Qt::SquareCap
                                                         : Qt::FlatCap);
        pen.setJoinStyle(state().join == LineJoin::round   ? Qt::RoundJoin
                         : state().join == LineJoin::bevel ? Qt::BevelJoin
                                                           : Qt::MiterJoin);
        if (!state().dash.empty() && state().lineWidth > 0) {
            // Qt measures dashes in line widths.
            QList<qreal> pattern;
            for (double d : state().dash) pattern.push_back(d / state().lineWidth);
            if (pattern.size() % 2) pattern.append(pattern);
            pen.setDashPattern(pattern);
            pen.setDashOffset(state().dashPhase / state().lineWidth);
        }
        // Pictures are redrawn with the same lines over and over: on a raster device the outline
        // of each line is made once and filled, which draws the same pixels as stroking.
        if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && state().lineWidth > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(pen.color());
            const AffineTransform& t = ctm();
            const QPainterPath& outline = strokeOutline(userPath, pen, std::sqrt(std::abs(t.a * t.d - t.b * t.c)));
            // A single straight segment's outline is convex: it cannot overlap itself.
            const auto& e = userPath.elements();
            if (pen.style() == Qt::SolidLine && e.size() == 2 && e[1].type == Path::ElementType::lineTo)
                p.drawPath(outline);
            else
                fillCovered(p, outline, pen.color());
            return;
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(toQPath(userPath));
        return;
    }
    if (wholePixelRect(p, userPath)) {
        p.fillRect(*axisAlignedRect(userPath), p.brush().color());
        return;
    }
    // Vector output keeps its curves.
    if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && !convexPolygon(userPath))
        fillCovered(p, toQPath(userPath), p.brush().color());
    else
        p.drawPath(toQPath(userPath));
}

void QPainterContext::drawImageIn(const Image& image, const Rect& r) {
    endGlyphRuns();
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return;
    const QImage q(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    QPainter& p = painter();
    p.save();
    applyClips(p);
    p.setTransform(toQTransform(ctm()));
    p.setOpacity(state().alpha);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!isFlipped()) {
        // Pictures stay upright in y-up coordinates.
        p.translate(0, r.minY() + r.maxY());
        p.scale(1, -1);
    }
    p.drawImage(QRectF(r.x(), r.y(), r.width(), r.height()), q);
    p.restore();
}

const QRawFont& QPainterContext::rawFont(const Font& font, double pixelSize) {
    // Runs of one line mostly share their font: the last one found is asked first, without
    // building its file's path. It holds its backend, so the address cannot come back as another.
    struct Last {
        std::shared_ptr<const FontBackend> backend;
        FontFace face;
        double pixelSize = 0;
        const QRawFont* raw = nullptr;
    };
    thread_local Last last;
    if (last.raw && last.backend == font.backend() && last.face == font.face() && last.pixelSize == pixelSize)
        return *last.raw;
    const auto* dejavu = dynamic_cast<const DejaVuFontBackend*>(font.backend().get());
    // Other backends (the test font) are drawn with DejaVu at their own positions.
    static const DejaVuFontBackend& system = *new DejaVuFontBackend();
    const std::string path = dejavu ? dejavu->filePath(font.face()) : system.filePath(font.face());
    // Loading a face from its file costs more than drawing a screen of text, and a context lives
    // for one paint: the faces stay loaded for the thread, a bounded number of sizes at a time.
    thread_local std::map<std::pair<std::string, double>, std::unique_ptr<QRawFont>> fonts;
    auto found = fonts.find({path, pixelSize});
    if (found == fonts.end()) {
        if (fonts.size() >= 256) fonts.clear();
        found = fonts
                    .emplace(std::pair{path, pixelSize}, std::make_unique<QRawFont>(QString::fromStdString(path),
                                                                                    pixelSize, QFont::PreferNoHinting))
                    .first;
    }
    last = Last{font.backend(), font.face(), pixelSize, found->second.get()};
    return *found->second;
}

void QPainterContext::drawGlyphRun(const GlyphRun& run) {
    if (run.glyphs.empty()) return;
    QPainter& p = painter();
    if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Pdf) {
        // Qt writes raw glyph runs into PDF as outlines; text drawn as text stays searchable.
        endGlyphRuns();
        p.save();
        applyClips(p);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(toQColor(run.color, state().alpha));
        drawRunAsText(p, run);
        p.restore();
        return;
    }
    // In y-up coordinates glyphs are placed by their device positions and drawn upright.
    const bool upright = !isFlipped() || ctm().d < 0;
    const double scale = upright ? std::abs(ctm().d) : 1;
    openPainter();
    setOpenTransform(p, upright ? QTransform() : toQTransform(ctm()));
    p.setPen(toQColor(run.color, state().alpha));
    const auto* dejavu = dynamic_cast<const DejaVuFontBackend*>(run.font.backend().get());
    const QRawFont& raw = rawFont(run.font, run.font.pointSize() * scale);

    // The buffers stay with the thread: a screen draws hundreds of runs.
    thread_local QVector<quint32> indexes;
    thread_local QVector<QPointF> positions;
    indexes.clear();
    positions.clear();
    std::size_t c = 0;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        // The scalar this glyph stands for.
        char32_t scalar = c < run.characters.size() ? run.characters[c] : u' ';
        if (scalar >= 0xD800 && scalar <= 0xDBFF && c + 1 < run.characters.size()) {
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (run.characters[c + 1] - 0xDC00);
            ++c;
        }
        ++c;
        Point at = run.positions[i];
        if (upright) at = ctm().apply(at);
        Glyph g = run.glyphs[i];
        if (!dejavu || g >= DejaVuFontBackend::fallbackGlyphBase) {
            const QVector<quint32> own = raw.glyphIndexesForString(QString::fromUcs4(&scalar, 1));
            if (own.isEmpty() || own[0] == 0) {
                // Qt's own fallback draws what DejaVu lacks.
                QFont fallback(QStringLiteral("DejaVu Sans"));
                fallback.setPixelSize(std::max(1, static_cast<int>(std::lround(run.font.pointSize() * scale))));
                p.setFont(fallback);
                p.drawText(QPointF(at.x, at.y), QString::fromUcs4(&scalar, 1));
                continue;
            }
            g = static_cast<Glyph>(own[0]);
        }
        indexes.push_back(g);
        positions.push_back(QPointF(at.x, at.y));
    }
    if (!indexes.isEmpty()) {
        QGlyphRun glyphs;
        glyphs.setRawFont(raw);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        p.drawGlyphRun(QPointF(0, 0), glyphs);
    }
}

void QPainterContext::drawRunAsText(QPainter& p, const GlyphRun& run) {
    const bool upright = !isFlipped() || ctm().d < 0;
    if (!upright) p.setTransform(toQTransform(ctm()));
    const double scale = upright ? std::abs(ctm().d) : 1;
    QFont font(QString::fromStdString(run.font.familyName()));
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setWeight(static_cast<int>(run.font.weight()) >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(run.font.isItalic());
    const int dpi = p.device() ? p.device()->logicalDpiY() : 72;
    font.setPointSizeF(run.font.pointSize() * scale * 72.0 / (dpi > 0 ? dpi : 72));
    p.setFont(font);
    std::size_t c = 0;
    for (std::size_t i = 0; i < run.glyphs.size() && c < run.characters.size(); ++i) {
        std::size_t units = 1;
        if (run.characters[c] >= 0xD800 && run.characters[c] <= 0xDBFF && c + 1 < run.characters.size()) units = 2;
        Point at = run.positions[i];
        if (upright) at = ctm().apply(at);
        p.drawText(QPointF(at.x, at.y),
                   QString(reinterpret_cast<const QChar*>(run.characters.data() + c), static_cast<qsizetype>(units)));
        c += units;
    }
}

void QPainterContext::beginLayer() {
    endGlyphRuns();
    auto layer = std::make_unique<Layer>();
    const QPaintDevice* device = base_.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1;
    layer->image =
        QImage(device ? device->width() : 1, device ? device->height() : 1, QImage::Format_ARGB32_Premultiplied);
    layer->image.setDevicePixelRatio(ratio);
    layer->image.fill(Qt::transparent);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    layer->alpha = state().alpha;
    layer->clips = state().clips;
    layers_.push_back(std::move(layer));
    // Inside the layer, drawing is opaque; the layer's alpha applies once at its end.
    setAlpha(1);
}

void QPainterContext::endLayer() {
    endGlyphRuns();
    if (layers_.empty()) return;
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    layers_.pop_back();
    layer->painter->end();
    setAlpha(layer->alpha);
    QPainter& p = painter();
    p.save();
    applyClips(p);
    p.setOpacity(layer->alpha);
    p.drawImage(QPointF(0, 0), layer->image);
    p.restore();
}

}  // namespace tovu::ui
