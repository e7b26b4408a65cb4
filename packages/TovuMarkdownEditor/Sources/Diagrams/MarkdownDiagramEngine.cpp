/*
 * Runs Mermaid in a private JavaScript context and turns the SVG it answers with into a Layout, or
 * into a sentence that says why there is none. make evaluates the script and keeps handles to the
 * functions it defines; render calls one of them, then drives the script's virtual timers until a
 * result global is set. The context lives on between renders, so a render clears the result before
 * it starts and the timers after it ends. sharedRenderer puts such engines behind one process-wide
 * holder.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownEmbeddedScript.h"

#include <cmath>

namespace tovu {

namespace {

constexpr const char* noAnswer = "The diagram renderer did not answer.";

}  // namespace

std::unique_ptr<MarkdownDiagramEngine> MarkdownDiagramEngine::make(std::string_view script, ZezuFontCache& fonts,
                                                                   std::chrono::duration<double> limit) {
    std::unique_ptr<MarkdownDiagramEngine> engine(new MarkdownDiagramEngine());
    platform::JavaScriptContext& js = engine->js_;
    // Defined before the script is evaluated, so code that runs at load can call it too. The
    // callback keeps a reference to `fonts`, so the cache must outlive the engine.
    js.defineFunction("__tovuMeasure", [&fonts](platform::JavaScriptContext& context,
                                                const std::vector<platform::JavaScriptValue>& args) {
        const std::string text = args.empty() ? std::string() : args[0].toString();
        const double size = args.size() > 1 ? args[1].toNumber() : 16;
        const int style = args.size() > 2 ? static_cast<int>(args[2].toNumber()) : 0;
        // NaN, infinite, zero and negative sizes are measured at 16, the same as a missing one.
        return context.number(fonts.width(text, std::isfinite(size) && size > 0 ? size : 16, style));
    });
    try {
        js.evaluate(script, "tovu-diagrams.js");
    } catch (const platform::JavaScriptError&) {
        return nullptr;
    }
    engine->renderFunction_ = js.global("__tovuRender");
    engine->pendingTimers_ = js.global("__pendingTimers");
    engine->runTimers_ = js.global("__runTimers");
    engine->resetTimers_ = js.global("__resetTimers");
    // `__resetTimers` is not required here; render checks for it before calling it.
    if (!engine->renderFunction_.isFunction() || !engine->pendingTimers_.isFunction() ||
        !engine->runTimers_.isFunction())
        return nullptr;
    // Set after the script has loaded, so `limit` bounds the renders and not the evaluation of the
    // bundle.
    js.setTimeLimit(limit);
    return engine;
}

MarkdownDiagramEngine::Result MarkdownDiagramEngine::render(const std::string& source, double maxWidth,
                                                            bool /*turnsToFit*/) {
    platform::JavaScriptValue answer;
    try {
        // The limit counts the whole render, every turn of the loop below with it.
        const platform::JavaScriptContext::TimedRun run(js_);
        // An answer left by an earlier render must not count as this one's.
        js_.setGlobal("__tovuResult", js_.undefined());
        js_.call(renderFunction_, {js_.string(source), js_.number(maxWidth > 0 ? maxWidth : 0)});
        // The render runs through promises and timers: each turn lets the queued jobs run (they
        // run as the call before returns), then moves the virtual clock to the next timers.
        for (int round = 0; round < maxRounds; ++round) {
            answer = js_.global("__tovuResult");
            if (!answer.isUndefined()) break;
            // Queued promise jobs also run during this call and may set the result, so the global
            // is read once more before the lack of timers ends the loop. With no answer and no
            // timer left, another turn would bring nothing new.
            const double pending = js_.call(pendingTimers_, {}).toNumber();
            answer = js_.global("__tovuResult");
            if (!answer.isUndefined() || !(pending > 0) || run.expired()) break;
            js_.call(runTimers_, {});
        }
    } catch (const platform::JavaScriptError&) {
        answer = {};
    }
    // Timers a failed or abandoned render left must not run into the next one.
    if (resetTimers_.isFunction()) {
        try {
            js_.call(resetTimers_, {});
        } catch (const platform::JavaScriptError&) {
        }
    }
    js_.collectGarbage();
    if (!answer.isObject()) return std::string(noAnswer);
    // An answer that carries both an error and an SVG counts as a failure.
    if (const auto error = answer.property("error"); error.isString()) return error.toString();
    const auto svg = answer.property("svg");
    if (!svg.isString()) return std::string(noAnswer);
    std::shared_ptr<ZezuDrawing> drawing;
    try {
        // No theme variables are given: the palette comes in when the drawing is drawn, so one
        // layout can serve light and dark.
        drawing = std::make_shared<ZezuDrawing>(ZezuDrawing::parse(svg.toString(), {}, ZezuFontCache::shared()));
    } catch (const ZezuDrawingError&) {
        return std::string("The diagram could not be drawn.");
    }
    const auto widthValue = answer.property("width"), heightValue = answer.property("height");
    const double width = widthValue.isNumber() ? widthValue.toNumber() : drawing->width;
    const double height = heightValue.isNumber() ? heightValue.toNumber() : drawing->height;
    // Written as negations so that NaN fails as well.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::string("The diagram is empty.");
    return Layout{platform::Uuid::random(), std::move(drawing), {width, height}};
}

MarkdownDiagramEngine::Renderer MarkdownDiagramEngine::sharedRenderer() {
    static auto* shared =
        new MarkdownSharedEngine<MarkdownDiagramEngine>(rendersPerEngine);  // lives as long as the process
    return [](const std::string& source, double maxWidth) -> Result {
        return shared->with([] { return make(markdownDiagramBundle(), ZezuFontCache::shared()); },
                            [&](MarkdownDiagramEngine& engine) { return engine.render(source, maxWidth); },
                            [] { return Result(std::string("Diagrams are unavailable.")); });
    };
}

}  // namespace tovu
