#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"

#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QColor;
class QPainter;
class QPainterPath;
class QImage;
class QRawFont;

namespace tovu::ui {

class PixelRuns;

// Draws through a QPainter: into a QImage, a widget or a QPdfWriter, whichever the painter was
// begun on. Needs a running QGuiApplication (Qt's fonts do). A context that is not flipped has
// y growing upward from the bottom of `height`, as unflipped views do; text stays upright.
// Transparency layers are drawn into an image of the device's size and composited at their end.
// Between drawing calls the painter may hold the clip, transform and pen of the last text drawn;
// it is left as it was given when the context ends.
class QPainterContext final : public GraphicsContext {
public:
    QPainterContext(QPainter& painter, double height, bool flipped = true,
                    Appearance appearance = Appearance(Appearance::Name::light));
    ~QPainterContext() override;

    // Device pixels per unit of the painter's device (a high-density screen's 2), which the
    // context's transform does not show: drawing cached as pixels is made at this density.
    double devicePixelRatio() const;
    // Draws pixels made earlier at this density (premultiplied ARGB32, the image's device pixel
    // ratio set to it) with their top left at `userOrigin`, under the clips and alpha. At a whole
    // device pixel without scaling this is Qt's plain blend of a premultiplied picture, one pass on
    // this thread, rather than a drawing of an image as a texture.
    void drawPixels(const QImage& image, Point userOrigin);
    // The same pixels from a picture cut into runs: onto an unshared premultiplied ARGB32 or RGB32
    // image, translated only, opaque, source-over, clipped by rectangles alone and with no system
    // clip, the runs are blended into the image's memory, so plain stretches read no picture;
    // anywhere else this draws the whole picture as above.
    void drawPixels(const PixelRuns& pixels, Point userOrigin);

protected:
    void drawPath(const Path& userPath, bool fill) override;
    void drawImageIn(const Image& image, const Rect& userRect) override;
    void drawGlyphRun(const GlyphRun& run) override;
    void beginLayer() override;
    void endLayer() override;

private:
    struct Layer;
    QPainter& painter();
    void applyClips(QPainter& p);
    const QRawFont& rawFont(const Font& font, double pixelSize);
    void drawRunAsText(QPainter& p, const GlyphRun& run);

    // Ends the open painter state of paths and glyph runs, if one is open.
    void endGlyphRuns();
    // The painter with the state's clips and antialiasing set, for a path or a glyph run: kept
    // open from the last one when the painter and clips are the same, else opened anew.
    QPainter& openPainter();
    // Fills a flattened path in `colour` on a raster device, each pixel covered once however
    // often the outline overlaps itself.
    void fillCovered(QPainter& p, const QPainterPath& flat, const QColor& colour);
    // Sets the open painter's transform when it holds another one.
    void setOpenTransform(QPainter& p, const QTransform& transform);

    QPainter& base_;
    std::vector<std::unique_ptr<Layer>> layers_;
    // Paths and runs of text come by the hundred with the same clip: the painter state they need
    // is set up once (one QPainter save) and kept until one needs another clip or anything else is
    // drawn. While it is open, the painter holds that clip, the last transform set and pen.
    struct GlyphRunState {
        QPainter* painter = nullptr;
        std::vector<Path> clips;
        QTransform transform;
    };
    std::optional<GlyphRunState> glyphRuns_;
};

}  // namespace tovu::ui
