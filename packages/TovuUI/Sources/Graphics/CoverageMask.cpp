#include "TovuUI/Graphics/CoverageMask.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tovu::ui {

namespace {

constexpr int subRows = 15;

// Coordinates are first snapped to a 256th of a pixel, so that a point is where it is whichever
// way an edge is walked.
double snapped(double v) { return std::round(v * 256) / 256; }

struct Edge {
    double x0, y0, x1, y1;  // y0 < y1, in device pixels
    int top, bottom;        // the sub-rows it crosses, [top, bottom)
    int dir;                // +1 going down, -1 going up

    double xAt(double y) const { return x0 + (y - y0) * (x1 - x0) / (y1 - y0); }
    // Where it crosses sub-row `s`, sampled at the sub-row's middle.
    double xAtSubRow(int s) const { return snapped(xAt((s + 0.5) / subRows)); }
};

// One row's coverage as differences: the running sum from the left is the covered share of each
// pixel. Index 0 is the column `left`.
class RowAccumulator {
public:
    RowAccumulator(int left, int right) : left_(left), right_(right), cells_(std::size_t(right - left + 2), 0.0) {}

    // A vertical edge at `x` of height `h` (negative where coverage ends).
    void addVertical(double x, double h) {
        x = std::clamp(x - left_, 0.0, double(right_ - left_));
        const int i = static_cast<int>(x);
        const double f = x - i;
        add(i, h * (1 - f));
        add(i + 1, h * f);
    }

    // A line across the row from (xa, ya) to (xb, yb), y within [0, 1] of the row: the area to
    // its right gains `sign` times the height it spans. Left of the columns it covers them all,
    // right of them none.
    void addLine(double xa, double ya, double xb, double yb, double sign) {
        xa -= left_;
        xb -= left_;
        if (xb < xa) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        const double width = right_ - left_;
        const auto yAt = [&](double x) { return xb == xa ? ya : ya + (x - xa) * (yb - ya) / (xb - xa); };
        if (xb <= 0) {
            add(0, sign * std::abs(yb - ya));
            return;
        }
        if (xa >= width) return;
        if (xa < 0) add(0, sign * std::abs(yAt(0) - ya));
        const double from = std::max(xa, 0.0), to = std::min(xb, width);
        if (from == to) {
            addVertical(left_ + from, sign * std::abs(yb - ya));
            return;
        }
        for (double x = from; x < to;) {
            const int i = static_cast<int>(x);
            const double next = std::min(to, i + 1.0);
            const double h = sign * std::abs(yAt(next) - yAt(x)), middle = (x + next) / 2 - i;
            add(i, h * (1 - middle));
            add(i + 1, h * middle);
            x = next;
        }
    }

    // The coverage of each column (from `left`) from the first one an edge touched to the last
    // (or to the right end, when coverage goes on beyond it), summing from the left; the columns
    // outside them are uncovered. Returns that range, [first, end).
    template <typename Out>
    std::pair<int, int> resolve(Out&& out) {
        const int first = first_, width = right_ - left_;
        int end = std::min(last_ + 1, width);
        double sum = 0;
        for (int i = first; i < end; ++i) {
            sum += cells_[std::size_t(i)];
            out(i, std::min(1.0, std::abs(sum)));
        }
        // Coverage that no edge ends within the columns goes on to the right of them.
        if (std::abs(sum) > 1e-9) {
            for (int i = std::max(end, 0); i < width; ++i) out(i, std::min(1.0, std::abs(sum)));
            end = width;
        }
        if (first_ <= last_) std::fill(cells_.begin() + first_, cells_.begin() + last_ + 1, 0.0);
        first_ = std::numeric_limits<int>::max();
        last_ = -1;
        return {first, std::max(first, end)};
    }

private:
    void add(int i, double v) {
        cells_[std::size_t(i)] += v;
        first_ = std::min(first_, i);
        last_ = std::max(last_, i);
    }

    int left_, right_;
    std::vector<double> cells_;
    int first_ = std::numeric_limits<int>::max(), last_ = -1;  // the cells touched
};

// The furthest of a cubic's two inner control points from its chord, squared: the curve strays
// from the chord by less.
double strayFromChord(QPointF a, QPointF b, QPointF c, QPointF d) {
    const QPointF chord = d - a;
    const double length = QPointF::dotProduct(chord, chord);
    const auto distance = [&](QPointF p) {
        QPointF v = p - a;
        if (length > 0) {
            const double u = QPointF::dotProduct(v, chord);
            v -= u <= 0 ? QPointF() : u >= length ? chord : chord * (u / length);
        }
        return QPointF::dotProduct(v, v);
    };
    return std::max(distance(b), distance(c));
}

// Halves the cubic until each piece lies within the tolerance of its chord, handing on the end
// of every piece but the last.
template <typename Add>
void subdivide(QPointF a, QPointF b, QPointF c, QPointF d, double toleranceSquared, Add&& add, int depth = 0) {
    if (depth >= 16 || strayFromChord(a, b, c, d) < toleranceSquared) {
        return;
    }
    const QPointF ab = (a + b) / 2, bc = (b + c) / 2, cd = (c + d) / 2, abc = (ab + bc) / 2, bcd = (bc + cd) / 2,
                  middle = (abc + bcd) / 2;
    subdivide(a, ab, abc, middle, toleranceSquared, add, depth + 1);
    add(middle);
    subdivide(middle, bcd, cd, d, toleranceSquared, add, depth + 1);
}

}  // namespace

CoverageMask CoverageMask::ofPath(const QPainterPath& path, const QTransform& transform, const QRect& bounds,
                                  double tolerance) {
    std::vector<Edge> edges;
    double minX = INFINITY, maxX = -INFINITY;
    // Sub-rows and columns are counted only near the bounds, so that far-off points stay in range.
    const double above = bounds.top() - 1.0, below = bounds.bottom() + 2.0;
    const double leftmost = bounds.left() - 1.0, rightmost = bounds.right() + 2.0;
    const auto addEdge = [&](QPointF a, QPointF b) {
        if (a.y() == b.y() || !std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y()))
            return;
        const int dir = b.y() > a.y() ? 1 : -1;
        if (dir < 0) std::swap(a, b);
        const int top = static_cast<int>(std::floor(std::clamp(a.y(), above, below) * subRows + 0.5));
        const int bottom = static_cast<int>(std::floor(std::clamp(b.y(), above, below) * subRows + 0.5));
        if (bottom <= top) return;
        edges.push_back(Edge{a.x(), a.y(), b.x(), b.y(), top, bottom, dir});
        minX = std::min({minX, std::clamp(a.x(), leftmost, rightmost), std::clamp(b.x(), leftmost, rightmost)});
        maxX = std::max({maxX, std::clamp(a.x(), leftmost, rightmost), std::clamp(b.x(), leftmost, rightmost)});
    };
    QPointF start, last;
    bool open = false;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        const QPointF p = transform.map(QPointF(e.x, e.y));
        const QPointF q(snapped(p.x()), snapped(p.y()));
        if (e.isMoveTo()) {
            if (open) addEdge(last, start);
            start = last = q;
            open = true;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const auto device = [&](int k) {
                const QPainterPath::Element& c = path.elementAt(k);
                const QPointF m = transform.map(QPointF(c.x, c.y));
                return QPointF(snapped(m.x()), snapped(m.y()));
            };
            const QPointF end = device(i + 2);
            subdivide(last, q, device(i + 1), end, tolerance * tolerance, [&](QPointF to) {
                const QPointF s(snapped(to.x()), snapped(to.y()));
                addEdge(last, s);
                last = s;
            });
            addEdge(last, end);
            last = end;
            i += 2;
        } else {
            addEdge(last, q);
            last = q;
        }
    }
    if (open) addEdge(last, start);

    CoverageMask mask;
    if (edges.empty()) return mask;
    int firstSub = edges.front().top, endSub = edges.front().bottom;
    for (const Edge& e : edges) {
        firstSub = std::min(firstSub, e.top);
        endSub = std::max(endSub, e.bottom);
    }
    const int top = std::max(bounds.top(), static_cast<int>(std::floor(double(firstSub) / subRows)));
    const int bottom = std::min(bounds.bottom() + 1, static_cast<int>(std::ceil(double(endSub) / subRows)));
    const int left = std::max(bounds.left(), static_cast<int>(std::floor(minX)));
    const int right = std::min(bounds.right() + 1, static_cast<int>(std::floor(maxX)) + 1);
    if (top >= bottom || left >= right) return mask;
    mask.rect = QRect(left, top, right - left, bottom - top);
    mask.alpha.assign(std::size_t(mask.rect.width()) * std::size_t(mask.rect.height()), 0);

    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    std::size_t nextEdge = 0;
    std::vector<const Edge*> active;
    struct Crossing {
        double x;
        int dir;
        const Edge* edge;
    };
    std::vector<Crossing> crossings;
    RowAccumulator row(left, right);
    for (int y = top; y < bottom; ++y) {
        const int rowTop = y * subRows, rowEnd = rowTop + subRows;
        std::erase_if(active, [&](const Edge* e) { return e->bottom <= rowTop; });
        while (nextEdge < edges.size() && edges[nextEdge].top < rowEnd) {
            if (edges[nextEdge].bottom > rowTop) active.push_back(&edges[nextEdge]);
            ++nextEdge;
        }
        if (active.empty()) continue;
        // A row that every edge crosses whole, none meeting another, has an exact area.
        bool whole = std::all_of(active.begin(), active.end(),
                                 [&](const Edge* e) { return e->top <= rowTop && e->bottom >= rowEnd; });
        crossings.clear();
        for (const Edge* e : active) crossings.push_back({e->xAtSubRow(rowTop), e->dir, e});
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        if (whole) {
            double previous = -INFINITY;
            for (const Crossing& c : crossings) {
                const double below = c.edge->xAtSubRow(rowEnd);
                if (below < previous) {
                    whole = false;
                    break;
                }
                previous = below;
            }
        }
        if (whole) {
            int winding = 0;
            const Edge* opened = nullptr;
            for (const Crossing& c : crossings) {
                const int before = winding;
                winding += c.dir;
                const Edge* e = c.edge;
                const double xa = e->xAt(rowTop / double(subRows)), xb = e->xAt(rowEnd / double(subRows));
                if (before == 0 && winding != 0) {
                    opened = e;
                    row.addLine(xa, 0, xb, 1, 1);
                } else if (before != 0 && winding == 0 && opened) {
                    row.addLine(xa, 0, xb, 1, -1);
                    opened = nullptr;
                }
            }
        } else {
            for (int s = rowTop; s < rowEnd; ++s) {
                crossings.clear();
                for (const Edge* e : active)
                    if (e->top <= s && s < e->bottom) crossings.push_back({e->xAtSubRow(s), e->dir, e});
                std::sort(crossings.begin(), crossings.end(),
                          [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
                int winding = 0;
                double spanStart = 0;
                for (const Crossing& c : crossings) {
                    const int before = winding;
                    winding += c.dir;
                    if (before == 0 && winding != 0) spanStart = c.x;
                    if (before != 0 && winding == 0) {
                        row.addVertical(spanStart, 1.0 / subRows);
                        row.addVertical(c.x, -1.0 / subRows);
                    }
                }
            }
        }
        std::uint8_t* out = mask.alpha.data() + std::size_t(y - top) * std::size_t(mask.rect.width());
        const auto [first, end] = row.resolve([&](int i, double coverage) {
            out[i] = static_cast<std::uint8_t>(
                coverage * 255 + 0.5);  // NOLINT(bugprone-incorrect-roundings): coverage is in [0, 1], where this
                                        // rounds as lround does, without its call in the inner loop
        });
        // Runs of covered pixels, split where a few pixels in a row are uncovered.
        for (int x = first, width = end; x < width;) {
            if (!out[x]) {
                ++x;
                continue;
            }
            int end = x + 1, gap = 0;
            for (int i = x + 1; i < width && gap < 4; ++i) {
                if (out[i]) {
                    end = i + 1;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            mask.runs.push_back({y - top, x, end});
            x = end;
        }
    }
    if (mask.runs.empty()) return CoverageMask{};
    return mask;
}

}  // namespace tovu::ui
