#pragma once

#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuPlatform/js/JavaScriptContext.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tovu {

// Turns TeX into a rendered formula with MathJax inside a JavaScript context of its own.
//
// Contract:
// - Made, used and destroyed on one serial queue (the formula queue); renders one at a time.
// - render answers a rendering or a failure sentence, never throws. A render that spends more
//   than `timeLimit` of its thread's processor time (or thirty times the limit of wall-clock time,
//   which only a render starved of the processor reaches) ends with "MathJax did not answer."
//   and the next render works. A busy machine that stretches a render's wall-clock time does
//   not end it.
class MarkdownMathEngine {
public:
    static constexpr std::chrono::seconds timeLimit{5};

    // An engine over the renderer `script` (the bundle, unless a test gives another), or nothing
    // when the script throws or defines no `tovuMath`.
    static std::unique_ptr<MarkdownMathEngine> make(std::string_view script,
                                                    std::chrono::duration<double> limit = timeLimit);

    MarkdownMathStore::Result render(const std::string& tex, bool display);

    // A renderer for formula stores: one engine made from the bundle on first use (on the
    // calling queue) and kept; when it cannot be made, every formula fails with "Maths is
    // unavailable.".
    static MarkdownMathStore::Renderer sharedRenderer();

private:
    MarkdownMathEngine() = default;

    platform::JavaScriptContext js_;
    platform::JavaScriptValue renderFunction_;
};

}  // namespace tovu
