/*
 * Straightens a scanned page: the quadrilateral marked in the photo becomes an upright rectangle,
 * returned as JPEG bytes. The size of the result comes from the edge lengths of the quadrilateral
 * in source pixels. The work then runs backwards, from each result pixel through the projective
 * map to a place in the photo, so that no result pixel is left unfilled. A step that fails throws
 * the same unreadable failure, carrying the picture's file name.
 */
#include "TovuCore/Import/AppleNotesLibrary.h"

#include "TovuPlatform/image/PictureCodec.h"

#include <algorithm>
#include <cmath>

namespace tovu {
namespace {

struct Point {
    double x = 0;
    double y = 0;
};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The projective map of the unit square onto a quadrilateral: (0,0), (1,0), (1,1), (0,1) go to
// p0, p1, p2, p3.
struct SquareToQuad {
    double a, b, c, d, e, f, g, h;

    SquareToQuad(Point p0, Point p1, Point p2, Point p3) {
        const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dx3 = p0.x - p1.x + p2.x - p3.x;
        const double dy1 = p1.y - p2.y, dy2 = p3.y - p2.y, dy3 = p0.y - p1.y + p2.y - p3.y;
        const double det = dx1 * dy2 - dx2 * dy1;
        // A parallelogram has no perspective, and a zero determinant cannot be divided by. Both
        // take the affine form, which is built from p0, p1 and p3 alone.
        if ((dx3 == 0 && dy3 == 0) || det == 0) {
            g = h = 0;
        } else {
            g = (dx3 * dy2 - dx2 * dy3) / det;
            h = (dx1 * dy3 - dx3 * dy1) / det;
        }
        a = p1.x - p0.x + g * p1.x;
        b = p3.x - p0.x + h * p3.x;
        c = p0.x;
        d = p1.y - p0.y + g * p1.y;
        e = p3.y - p0.y + h * p3.y;
        f = p0.y;
    }

    Point operator()(double u, double v) const {
        // The divisor creates the perspective. For the corners (0,0), (4,0), (3,2), (1,2), g is 0
        // and h is 1, so the centre (0.5, 0.5) has w = 1.5 and lands on (2, 1.33), nearer the
        // short edge than the middle height of 1.
        const double w = g * u + h * v + 1;
        return {(a * u + b * v + c) / w, (d * u + e * v + f) / w};
    }
};

}  // namespace

std::string AppleNotesLibrary::renderPage(const ScanPage& page) {
    const std::string name = page.imageURL.filename().string();
    if (page.quad.size() != 4) throw Failure::unreadable(name);
    const auto header = platform::PictureCodec::header(page.imageURL);
    if (!header) throw Failure::unreadable(name);
    const auto decoded =
        platform::PictureCodec::upright(page.imageURL, std::max(header->pixelWidth, header->pixelHeight));
    if (!decoded) throw Failure::unreadable(name);
    const platform::Image& source = decoded->image;
    const double w = source.width;
    const double h = source.height;
    // The stored points have their origin at the bottom left with y going up; rows run down.
    const auto pixel = [&](const std::pair<double, double>& point) {
        // In a picture of 1000 by 800, the stored point (0.25, 0.75) becomes pixel position (250,
        // 200).
        return Point{point.first * w, (1 - point.second) * h};
    };
    // The stored order is top left, top right, bottom left, bottom right, whereas the map wants
    // the corners in order around the outline. That is why the last two change places when the map
    // is built.
    const Point topLeft = pixel(page.quad[0]), topRight = pixel(page.quad[1]);
    const Point bottomLeft = pixel(page.quad[2]), bottomRight = pixel(page.quad[3]);
    // The longer of two opposite edges sets the size, so the nearer, larger side of a tilted page
    // keeps its detail. The minimum of 1 keeps the divisions in the loop from dividing by zero.
    const int width = std::max(
        1, static_cast<int>(std::lround(std::max(distance(topLeft, topRight), distance(bottomLeft, bottomRight)))));
    const int height = std::max(
        1, static_cast<int>(std::lround(std::max(distance(topLeft, bottomLeft), distance(topRight, bottomRight)))));
    // Checked before the buffer is allocated: 2^28 pixels of four bytes are 1 GiB. The product is
    // taken in 64 bits because it could overflow an int.
    if (static_cast<std::int64_t>(width) * height > (std::int64_t{1} << 28)) throw Failure::unreadable(name);
    const SquareToQuad map(topLeft, topRight, bottomRight, bottomLeft);

    platform::DecodedPicture result{platform::Image{width, height, {}}, false};
    result.image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Positions beyond the border repeat the edge pixel. Even a page that fills the photo needs
    // this, as its last column also asks for the neighbour to its right.
    const auto at = [&](int x, int y, int channel) {
        x = std::clamp(x, 0, source.width - 1);
        y = std::clamp(y, 0, source.height - 1);
        return static_cast<double>(source.pixel(x, y)[channel]);
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Sample at the pixel's centre, bilinearly between the four nearest source pixels.
            const Point p = map((column + 0.5) / width, (row + 0.5) / height);
            // Source pixel i has its centre at i + 0.5, hence the shift. An x of 10.75 becomes
            // 10.25, which mixes three quarters of column 10 with one quarter of column 11.
            const double sx = p.x - 0.5, sy = p.y - 0.5;
            // Rounding goes down rather than towards zero, so that the fractions stay between 0
            // and 1 for negative positions: -0.3 gives column -1 and fraction 0.7.
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            std::uint8_t* out = result.image.rgba.data() + (static_cast<std::size_t>(row) * width + column) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                const double top = at(x0, y0, channel) * (1 - fx) + at(x0 + 1, y0, channel) * fx;
                const double bottom = at(x0, y0 + 1, channel) * (1 - fx) + at(x0 + 1, y0 + 1, channel) * fx;
                out[channel] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(top * (1 - fy) + bottom * fy), 0L, 255L));
            }
        }
    }
    auto jpeg = platform::PictureCodec::jpeg(result);
    if (!jpeg) throw Failure::unreadable(name);
    return std::move(*jpeg);
}

}  // namespace tovu
