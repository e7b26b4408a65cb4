#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovu::ui {

// A picture in device pixels (premultiplied ARGB32) with each row cut into runs: clear pixels,
// which a blend leaves as they are; pixels of one plain colour, blended as a plain fill without
// reading the picture; and the others, blended from the picture. A picture that is mostly one
// translucent surface then costs a fraction of its memory traffic to copy, with the same pixels as
// Qt's source-over blend of the whole picture (the same rounding per channel). The pixels of the
// other runs are kept once more, packed one after the other, so that a blend reads a few dense
// kilobytes rather than a patch of every row of the picture. Immutable once made; copies share the
// picture.
class PixelRuns {
public:
    PixelRuns() = default;
    // `image` must be premultiplied ARGB32 (anything else keeps no runs); `plain` is a premultiplied
    // pixel value, 0 for none. Plain or clear stretches shorter than a few pixels are kept with the
    // picture's pixels, where they blend the same.
    PixelRuns(QImage image, QRgb plain);

    const QImage& image() const { return image_; }
    QRgb plain() const { return plain_; }
    // Whether `blendOnto` can draw it: the picture was premultiplied ARGB32.
    bool hasRuns() const { return !rows_.empty(); }

    // Blends the picture source-over onto `target` (premultiplied ARGB32 or RGB32, else nothing
    // drawn) with its top left at `origin`, only within `clip` (device pixels of the target). The
    // target must not be shared with another QImage: its pixels are written in place.
    void blendOnto(QImage& target, QPoint origin, QRect clip) const;

    enum class Kind : std::uint8_t { plain, pixels };
    struct Run {
        std::int32_t x = 0, length = 0;
        Kind kind = Kind::pixels;
        std::uint32_t at = 0;  // pixels runs: where the run's pixels start in the packed pixels
    };
    // The runs of row `y`, left to right; clear stretches have none.
    std::vector<Run> row(int y) const;

private:
    QImage image_;
    QRgb plain_ = 0;
    std::vector<Run> runs_;
    std::vector<std::uint32_t> rows_;    // row y's runs are runs_[rows_[y]] .. runs_[rows_[y + 1]]
    std::vector<std::uint32_t> pixels_;  // the pixels runs' pixels, in order
};

}  // namespace tovu::ui
