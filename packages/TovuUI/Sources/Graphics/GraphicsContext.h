#pragma once

#include "TovuUI/Appearance/Appearance.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovu::ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// A vector path in user coordinates.
class Path {
public:
    enum class ElementType { moveTo, lineTo, quadTo, curveTo, close };
    struct Element {
        ElementType type;
        Point points[3];
    };

    void moveTo(Point p) { elements_.push_back({ElementType::moveTo, {p}}); }
    void lineTo(Point p) { elements_.push_back({ElementType::lineTo, {p}}); }
    void quadTo(Point control, Point p) { elements_.push_back({ElementType::quadTo, {control, p}}); }
    void curveTo(Point c1, Point c2, Point p) { elements_.push_back({ElementType::curveTo, {c1, c2, p}}); }
    void close() { elements_.push_back({ElementType::close, {}}); }
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radiusX, double radiusY);
    void addEllipse(const Rect& r);
    // Appends the arc of the unit circle from `startAngle` through `sweep` (radians, either sign)
    // mapped by `t`, as cubic curves of at most 90 degrees each. It joins the current point by a
    // line when that is not already the arc's start, or starts a subpath when there is none.
    void addArc(double startAngle, double sweep, const AffineTransform& t = {});
    // Where the next segment starts: the last end point, or the subpath's start after a close.
    std::optional<Point> currentPoint() const;

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The box of every point, control points included.
    Rect boundingBox() const;
    Path transformed(const AffineTransform& t) const;

private:
    std::vector<Element> elements_;
};

// Pixels as 8-bit RGBA, not premultiplied, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Glyphs of one font at baseline positions in user coordinates; the characters they stand for
// travel along for backends that draw by character.
struct GlyphRun {
    Font font;
    std::vector<Glyph> glyphs;
    std::vector<Point> positions;
    std::u16string characters;
    Color color;
};

class TextLine;

// Where drawing goes. The state (transform, clip, colours, line style, alpha) is kept here and
// saved and restored as a stack; backends draw each primitive with the state current when it
// is called. Colours given as dynamic colours resolve against the context's appearance.
class GraphicsContext {
public:
    struct State {
        AffineTransform ctm;
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        std::vector<double> dash;
        double dashPhase = 0;
        double alpha = 1;
        std::vector<Path> clips;  // in device coordinates; drawing is limited to all of them
    };

    GraphicsContext(bool flipped, Appearance appearance) : flipped_(flipped), appearance_(appearance) {}
    virtual ~GraphicsContext() = default;

    // Whether y grows downward in the user space the context was made with.
    bool isFlipped() const { return flipped_; }
    const Appearance& appearance() const { return appearance_; }
    void setAppearance(Appearance appearance) { appearance_ = appearance; }
    Color resolve(const ColorValue& color) const { return color.resolved(appearance_); }

    void saveState();
    // A restore without a save does nothing.
    void restoreState();
    std::size_t stateDepth() const { return stack_.size(); }
    const State& state() const { return state_; }

    void translate(double dx, double dy) { concat(AffineTransform::translation(dx, dy)); }
    void scale(double sx, double sy) { concat(AffineTransform::scaling(sx, sy)); }
    void rotate(double radians) { concat(AffineTransform::rotation(radians)); }
    // Prepends `t` to the current transform: later drawing is in t's coordinates.
    void concat(const AffineTransform& t) { state_.ctm = t.concatenating(state_.ctm); }
    const AffineTransform& ctm() const { return state_.ctm; }

    void clip(const Rect& r);
    void clip(const Path& p);

    void setFillColor(const ColorValue& c) { state_.fill = resolve(c); }
    void setStrokeColor(const ColorValue& c) { state_.stroke = resolve(c); }
    void setLineWidth(double w) { state_.lineWidth = w; }
    void setLineCap(LineCap cap) { state_.cap = cap; }
    void setLineJoin(LineJoin join) { state_.join = join; }
    void setLineDash(double phase, std::vector<double> lengths) {
        state_.dashPhase = phase;
        state_.dash = std::move(lengths);
    }
    void setAlpha(double alpha) { state_.alpha = alpha; }

    void fill(const Rect& r);
    void stroke(const Rect& r);
    // Paths fill by the non-zero winding rule.
    void fill(const Path& p) { drawPath(p, true); }
    void stroke(const Path& p) { drawPath(p, false); }
    // Drawing until the matching end is composited as one picture (with the alpha at begin).
    void beginTransparencyLayer() { beginLayer(); }
    void endTransparencyLayer() { endLayer(); }
    void drawImage(const Image& image, const Rect& r) { drawImageIn(image, r); }
    void drawGlyphs(const GlyphRun& run) { drawGlyphRun(run); }
    // A line of text with its baseline starting at `origin`.
    void drawTextLine(const TextLine& line, Point origin);
    // The same line with every run in `color`, whatever colours its text carries (text set to take
    // its colour from the context).
    void drawTextLine(const TextLine& line, Point origin, const ColorValue& color);

protected:
    virtual void drawPath(const Path& userPath, bool fill) = 0;
    virtual void drawImageIn(const Image& image, const Rect& userRect) = 0;
    virtual void drawGlyphRun(const GlyphRun& run) = 0;
    virtual void beginLayer() = 0;
    virtual void endLayer() = 0;
    // Told after the state stack changed, for backends that mirror it.
    virtual void didSave() {}
    virtual void didRestore() {}

private:
    bool flipped_;
    Appearance appearance_;
    State state_;
    std::vector<State> stack_;
};

// A context that draws nothing and keeps what it was asked to draw, in device coordinates, for
// tests and for measuring.
class RecordingContext final : public GraphicsContext {
public:
    enum class Kind { fillPath, strokePath, image, glyphs, beginLayer, endLayer };
    struct Item {
        Kind kind = Kind::fillPath;
        Rect bounds;  // device bounds of the path, image or glyph run (advances included)
        Path path;    // device coordinates
        Color color;  // fill or stroke colour, or the glyphs' colour
        double alpha = 1;
        double lineWidth = 0;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        std::vector<double> dash;
        std::vector<Glyph> glyphs;
        std::vector<Point> positions;  // device coordinates
        std::u16string characters;
        std::string fontName;
        double fontSize = 0;
        std::vector<Path> clips;
    };

    explicit RecordingContext(bool flipped = true, Appearance appearance = Appearance(Appearance::Name::light))
        : GraphicsContext(flipped, appearance) {}

    const std::vector<Item>& items() const { return items_; }
    void clear() { items_.clear(); }

protected:
    void drawPath(const Path& userPath, bool fill) override;
    void drawImageIn(const Image& image, const Rect& userRect) override;
    void drawGlyphRun(const GlyphRun& run) override;
    void beginLayer() override;
    void endLayer() override;

private:
    Item base(Kind kind) const;
    std::vector<Item> items_;
};

}  // namespace tovu::ui
