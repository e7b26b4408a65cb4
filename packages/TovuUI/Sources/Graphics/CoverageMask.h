#pragma once

#include <QPainterPath>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace tovu::ui {

// How much of each device pixel a path covers by the non-zero winding rule, as 0-255.
//
// Where outlines overlap (a line that doubles back, a stroke's joins) a pixel counts the union
// once: each pixel row is sampled on 15 sub-rows with exact horizontal coverage on each, unless
// every edge crosses the whole row without meeting another, when the row's area is exact. An
// area-summing rasteriser instead adds the overlapping edges' coverage and darkens those pixels.
//
// `path` is mapped by `transform` into device pixels and closed at each move; its curves are
// halved there until each piece's control points lie within `tolerance` pixels of its chord.
// Pixels outside `bounds` are left out. The mask is empty when nothing inside `bounds` is covered.
struct CoverageMask {
    QRect rect;                       // in device pixels
    std::vector<std::uint8_t> alpha;  // rect.width() per row, rect.height() rows
    // The covered pixels as runs along rows, from rect's top left; all outside them is uncovered.
    struct Run {
        int row, begin, end;
    };
    std::vector<Run> runs;

    static CoverageMask ofPath(const QPainterPath& path, const QTransform& transform, const QRect& bounds,
                               double tolerance = 0.1);
};

}  // namespace tovu::ui
