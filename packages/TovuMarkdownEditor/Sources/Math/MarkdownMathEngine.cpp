/*
 * Loads a script into a JavaScript context, calls its tovuMath function with TeX and turns the SVG
 * it answers into a drawing. make builds an engine and gives up with nullptr when the script is
 * unusable; render then runs once per formula and reports failures as sentences. sharedRenderer
 * wraps one engine for the whole process as the function that a formula store calls.
 */
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownEmbeddedScript.h"
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"

namespace tovu {

namespace {

constexpr const char* noAnswer = "MathJax did not answer.";

// The search resumes after the inserted text, so a replacement containing the searched text is not
// replaced again. The searched text must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::unique_ptr<MarkdownMathEngine> MarkdownMathEngine::make(std::string_view script,
                                                             std::chrono::duration<double> limit) {
    std::unique_ptr<MarkdownMathEngine> engine(new MarkdownMathEngine());
    try {
        engine->js_.evaluate(script, "tovu-math.js");
    } catch (const platform::JavaScriptError&) {
        return nullptr;
    }
    engine->renderFunction_ = engine->js_.global("tovuMath");
    if (!engine->renderFunction_.isFunction()) return nullptr;
    // Set after the script has been evaluated, so this limit covers renders and not the loading.
    engine->js_.setTimeLimit(limit);
    return engine;
}

MarkdownMathStore::Result MarkdownMathEngine::render(const std::string& tex, bool display) {
    platform::JavaScriptValue answer;
    try {
        answer = js_.call(renderFunction_,
                          {js_.string(tex), js_.boolean(display), js_.number(16), js_.number(8), js_.number(100000)});
    } catch (const platform::JavaScriptError&) {
        return std::string(noAnswer);
    }
    if (!answer.isObject()) return std::string(noAnswer);
    if (const auto error = answer.property("error"); error.isString()) return error.toString();
    const auto svgValue = answer.property("svg");
    if (!svgValue.isString()) return std::string(noAnswer);
    const auto xHeightValue = answer.property("xHeight");
    const double xHeight = xHeightValue.isNumber() ? xHeightValue.toNumber() : 0.442;
    std::string svg = svgValue.toString();
    // Lets go of the answer object before the collection below; the SVG text is already copied.
    answer = {};
    js_.collectGarbage();  // a hint between renders, so that the context's heap does not creep
    if (svg.find("data-mjx-viewBox") != std::string::npos) return std::string("Numbered equations are not drawn yet.");
    // The text colour becomes the variable that MarkdownMathRendering::theme fills, so a cached
    // drawing can be drawn in different colours.
    replaceAll(svg, "currentColor", "var(--zezu-fg, #000)");
    ZezuDrawing drawing;
    try {
        drawing = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
    } catch (const ZezuDrawingError&) {
        return std::string("The formula could not be drawn.");
    }
    // The negated comparisons refuse NaN as well as zero and negative sizes.
    if (!(drawing.viewBox.width() > 0) || !(drawing.viewBox.height() > 0)) return std::string("The formula is empty.");
    drawing.width = drawing.viewBox.width();
    drawing.height = drawing.viewBox.height();
    return std::make_shared<const MarkdownMathRendering>(std::move(drawing), xHeight);
}

MarkdownMathStore::Renderer MarkdownMathEngine::sharedRenderer() {
    static auto* shared = new MarkdownSharedEngine<MarkdownMathEngine>();  // lives as long as the process
    return [](const std::string& tex, bool display) -> MarkdownMathStore::Result {
        return shared->with([] { return make(markdownMathBundle()); },
                            [&](MarkdownMathEngine& engine) { return engine.render(tex, display); },
                            [] { return MarkdownMathStore::Result(std::string("Maths is unavailable.")); });
    };
}

}  // namespace tovu
