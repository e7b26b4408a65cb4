#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuUI/Graphics/Geometry.h"

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// One line of drawing text that can be selected: the line, the transform of its text element to
// root space, and which text element it belongs to (counting the drawing's text operations from 0).
struct ZezuSelectableRun {
    ZezuTextLine line;
    ui::AffineTransform transform;
    int element = 0;
};

// A place in the selectable text: a run and a UTF-16 offset into its text, always on a
// character (grapheme) boundary when made by hit testing. Ordered by run, then offset.
struct ZezuTextPosition {
    int run = 0;
    int offset = 0;
    friend auto operator<=>(const ZezuTextPosition&, const ZezuTextPosition&) = default;
};

struct ZezuSelectionRect {
    ui::Rect rect;                  // in the run's text space
    ui::AffineTransform transform;  // to root space
    int run = 0;
};

// Selecting a drawing's text: hit testing, whole elements, highlight rectangles and the copied
// text. Points are in the drawing's root user space (the viewBox's coordinates). Pure functions
// of the runs and their arguments.
struct ZezuSelection {
    // Every line of every text operation, in drawing order.
    static std::vector<ZezuSelectableRun> selectableRuns(const ZezuDrawing& drawing);
    // The position under `point`: in the first run whose box (grown by 2 units) holds it, else,
    // when `nearest`, in the closest run (the earlier on ties). Offsets snap to the nearest
    // character boundary, so a copy never carries half a character.
    static std::optional<ZezuTextPosition> textPosition(ui::Point point, const std::vector<ZezuSelectableRun>& runs,
                                                        bool nearest);
    // The whole text element under `point` (all its lines), for a double click.
    static std::optional<std::pair<ZezuTextPosition, ZezuTextPosition>> runRange(
        ui::Point point, const std::vector<ZezuSelectableRun>& runs);
    // The highlight between two positions given in either order.
    static std::vector<ZezuSelectionRect> selectionRects(ZezuTextPosition from, ZezuTextPosition to,
                                                         const std::vector<ZezuSelectableRun>& runs);
    // The text between two positions: runs of different elements joined by a line feed, of one
    // element on different baselines by a space, on one baseline directly.
    static std::u16string text(ZezuTextPosition from, ZezuTextPosition to, const std::vector<ZezuSelectableRun>& runs);
};

}  // namespace tovu
