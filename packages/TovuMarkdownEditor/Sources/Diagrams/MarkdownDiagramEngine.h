#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuPlatform/js/JavaScriptContext.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuUI/Graphics/Geometry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tovu {

// Turns the text of a fenced "mermaid" block into a laid-out drawing, with Mermaid inside a
// JavaScript context of its own whose text widths come from the font cache the drawing is laid
// out with, so that measured and drawn labels agree.
//
// Contract:
// - Made, used and destroyed on one serial queue (the diagram queue); renders one at a time.
// - render answers a layout or a failure sentence and never throws. A render that spends more
//   than `timeLimit` of its thread's processor time (or `maxRounds` turns of the timer loop, or
//   thirty times the limit of wall-clock time, which only a render starved of the processor
//   reaches) ends with "The diagram renderer did not answer." and the next render works. A busy
//   machine that stretches a render's wall-clock time does not end it.
class MarkdownDiagramEngine {
public:
    // One successful render. Every render makes a new id, so holders tell a new layout by it.
    struct Layout {
        platform::Uuid id;
        std::shared_ptr<const ZezuDrawing> drawing;
        ui::Size size;  // points, as the renderer reports them
    };
    // A layout or the sentence that tells the user why there is none.
    using Result = std::variant<Layout, std::string>;
    // Lays a source out no wider than `maxWidth` points.
    using Renderer = std::function<Result(const std::string& source, double maxWidth)>;

    static constexpr std::chrono::seconds timeLimit{10};
    static constexpr int maxRounds = 10'000;

    // An engine over the renderer `script` (the bundle, unless a test gives another), or nothing
    // when the script throws or defines no `__tovuRender`.
    static std::unique_ptr<MarkdownDiagramEngine> make(std::string_view script, ZezuFontCache& fonts,
                                                       std::chrono::duration<double> limit = timeLimit);

    // `maxWidth` of 0 or less lays the diagram out at its natural size; `turnsToFit` is ignored.
    Result render(const std::string& source, double maxWidth, bool turnsToFit = false);

    // Renders one engine of the shared renderer serves before a new one takes over: Mermaid's
    // heap keeps growing from render to render, and a new context starts from the bundle's size.
    static constexpr int rendersPerEngine = 200;

    // A renderer for diagram stores: one engine made from the bundle on first use and kept for
    // `rendersPerEngine` renders, then made anew; when it cannot be made, every diagram fails
    // with "Diagrams are unavailable.".
    static Renderer sharedRenderer();

private:
    MarkdownDiagramEngine() = default;

    platform::JavaScriptContext js_;
    platform::JavaScriptValue renderFunction_, pendingTimers_, runTimers_, resetTimers_;
};

}  // namespace tovu
