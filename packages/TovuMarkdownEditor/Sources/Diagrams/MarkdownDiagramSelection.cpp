/*
 * Turns drawing text into selectable runs and answers questions about them: which character lies
 * under a point, which rectangles to highlight and what text to copy. selectableRuns flattens the
 * drawing first, and the other functions take that same list, since a position is just an index
 * into it plus a UTF-16 offset. Hit testing carries the point back into each run's own space,
 * while highlights stay in that space and take the transform along. Highlighting and copying share
 * one walk over the runs, so both cover the same characters.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramSelection.h"

#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovu {

namespace {

// Inverts the 2 by 2 part through its determinant; nullopt means the transform flattens the plane
// or is not finite, so no point can be mapped back. With scale 2 and tx 10 the inverse has scale
// 0.5 and tx -5, which takes x = 30 back to 10.
std::optional<ui::AffineTransform> inverse(const ui::AffineTransform& t) {
    const double determinant = t.a * t.d - t.b * t.c;
    if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
    const double a = t.d / determinant, b = -t.b / determinant, c = -t.c / determinant, d = t.a / determinant;
    return ui::AffineTransform{a, b, c, d, -(a * t.tx + c * t.ty), -(b * t.tx + d * t.ty)};
}

int length(const ZezuSelectableRun& run) { return static_cast<int>(run.line.text.size()); }

// The offset in `run` nearest to x (in the line's own coordinates), on a character boundary.
int offsetAt(const ZezuSelectableRun& run, double x) {
    const int end = length(run);
    // Without a laid-out line there are no inner positions, so the answer is one end of the text
    // or the other.
    if (!run.line.line) return x < 0 ? 0 : end;
    int offset = static_cast<int>(std::clamp<std::int64_t>(run.line.line->indexAt(x), 0, end));
    const std::u16string_view text = run.line.text;
    if (platform::isGraphemeBoundary(text, static_cast<std::size_t>(offset))) return offset;
    // The index fell inside a character: with a surrogate pair at 4 and 5, offset 5 widens to 4
    // and 6, and the edge closer to x wins, the earlier one on a tie.
    int before = offset, after = offset;
    while (before > 0 && !platform::isGraphemeBoundary(text, static_cast<std::size_t>(before))) --before;
    while (after < end && !platform::isGraphemeBoundary(text, static_cast<std::size_t>(after))) ++after;
    const double xBefore = run.line.line->xOf(before), xAfter = run.line.line->xOf(after);
    return std::abs(x - xBefore) <= std::abs(xAfter - x) ? before : after;
}

double xAt(const ZezuSelectableRun& run, int offset) {
    return run.line.line ? run.line.line->xOf(offset) : (offset > 0 ? run.line.width : 0);
}

// Walks the runs between two positions: `visit(index, start, end)` for each.
template <typename Visit>
void walk(ZezuTextPosition from, ZezuTextPosition to, const std::vector<ZezuSelectableRun>& runs, Visit visit) {
    if (from == to) return;
    const ZezuTextPosition low = std::min(from, to), high = std::max(from, to);
    const int count = static_cast<int>(runs.size());
    if (low.run < 0 || low.run >= count) return;
    // If high.run lies past the list, the last run is taken to its end, because i never equals
    // high.run.
    const int last = std::min(high.run, count - 1);
    for (int i = low.run; i <= last; ++i) {
        const int size = length(runs[static_cast<std::size_t>(i)]);
        // Middle runs are taken whole. From (0, 3) to (2, 2) over lengths 5, 4 and 6 the visits
        // are 3 to 5, 0 to 4 and 0 to 2. Clamping keeps stale offsets inside the text, and empty
        // pieces are skipped.
        const int start = std::clamp(i == low.run ? low.offset : 0, 0, size);
        const int end = std::clamp(i == high.run ? high.offset : size, 0, size);
        if (start < end) visit(i, start, end);
    }
}

}  // namespace

std::vector<ZezuSelectableRun> ZezuSelection::selectableRuns(const ZezuDrawing& drawing) {
    std::vector<ZezuSelectableRun> runs;
    int element = 0;
    for (const ZezuOp& op : drawing.ops) {
        const auto* text = std::get_if<ZezuTextOp>(&op);
        if (!text) continue;
        for (const ZezuTextLine& line : text->lines) runs.push_back({line, text->transform, element});
        // Counts text operations without lines too, so element numbers can have gaps.
        ++element;
    }
    return runs;
}

std::optional<ZezuTextPosition> ZezuSelection::textPosition(ui::Point point, const std::vector<ZezuSelectableRun>& runs,
                                                            bool nearest) {
    std::optional<std::size_t> chosen;
    ui::Point chosenPoint;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ZezuSelectableRun& run = runs[i];
        const auto inverted = inverse(run.transform);
        if (!inverted) continue;
        const ui::Point p = inverted->apply(point);
        const ZezuTextLine& line = run.line;
        const double x0 = line.origin.x - 2, x1 = line.origin.x + line.width + 2;
        const double y0 = line.origin.y - line.ascent - 2, y1 = line.origin.y + line.descent + 2;
        // Zero inside the box, else the gap to its nearest edge. For x0 = 8 and x1 = 52, p.x = 56
        // gives dx = 4; with dy = 3 the distance is 5.
        const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({y0 - p.y, 0.0, p.y - y1});
        const double distance = std::hypot(dx, dy);
        if (distance < best) {
            best = distance;
            chosen = i;
            chosenPoint = p;
        }
        if (distance == 0) break;
    }
    if (!chosen || (best > 0 && !nearest)) return std::nullopt;
    const ZezuSelectableRun& run = runs[*chosen];
    return ZezuTextPosition{static_cast<int>(*chosen), offsetAt(run, chosenPoint.x - run.line.origin.x)};
}

std::optional<std::pair<ZezuTextPosition, ZezuTextPosition>> ZezuSelection::runRange(
    ui::Point point, const std::vector<ZezuSelectableRun>& runs) {
    const auto hit = textPosition(point, runs, false);
    if (!hit) return std::nullopt;
    const int element = runs[static_cast<std::size_t>(hit->run)].element;
    int first = hit->run, last = hit->run;
    while (first > 0 && runs[static_cast<std::size_t>(first - 1)].element == element) --first;
    while (last + 1 < static_cast<int>(runs.size()) && runs[static_cast<std::size_t>(last + 1)].element == element)
        ++last;
    // The scans above find the whole element because selectableRuns puts its lines next to each
    // other.
    return std::make_pair(ZezuTextPosition{first, 0},
                          ZezuTextPosition{last, length(runs[static_cast<std::size_t>(last)])});
}

std::vector<ZezuSelectionRect> ZezuSelection::selectionRects(ZezuTextPosition from, ZezuTextPosition to,
                                                             const std::vector<ZezuSelectableRun>& runs) {
    std::vector<ZezuSelectionRect> rects;
    walk(from, to, runs, [&](int i, int start, int end) {
        const ZezuSelectableRun& run = runs[static_cast<std::size_t>(i)];
        const double x0 = xAt(run, start), x1 = xAt(run, end);
        const ZezuTextLine& line = run.line;
        // origin.y is the baseline, so the rectangle starts one ascent above it.
        rects.push_back(
            {{line.origin.x + x0, line.origin.y - line.ascent, x1 - x0, line.ascent + line.descent}, run.transform, i});
    });
    return rects;
}

std::u16string ZezuSelection::text(ZezuTextPosition from, ZezuTextPosition to,
                                   const std::vector<ZezuSelectableRun>& runs) {
    std::u16string out;
    const ZezuSelectableRun* previous = nullptr;
    walk(from, to, runs, [&](int i, int start, int end) {
        const ZezuSelectableRun& run = runs[static_cast<std::size_t>(i)];
        if (previous) {
            // Compares with the last run that gave text, so empty lines add no separators. "Start"
            // in one element and "two", "words" on two baselines of the next give "Start", a line
            // feed, then "two words".
            if (previous->element != run.element) {
                out += u'\n';
            } else if (previous->line.origin.y != run.line.origin.y) {
                out += u' ';
            }
        }
        out.append(run.line.text, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        previous = &run;
    });
    return out;
}

}  // namespace tovu
