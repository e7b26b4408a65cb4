// Diagrams and formulas: warm renders in our JavaScript context beside the same bundles in Node
// (CPU time per render, geometric mean of the ratios, goal ≥ 1); the SVG reader and drawer beside
// librsvg loading and rendering in process (goal ≥ 2) and redrawing a loaded handle (goal ≥ 5).
// Each ratio is the peer's time over ours. Run the release build pinned: taskset -c 2 bench_diagrams_math.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "PeerCommand.h"
#include "PeerRatio.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

namespace tovu {
namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "bench_diagrams_math";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    new QGuiApplication(count, arguments);
}

std::string thirtyNodes() {
    std::string source = "flowchart TD\n";
    for (int i = 0; i < 30; ++i) {
        source += "  N" + std::to_string(i) + "[Step " + std::to_string(i) + "] --> N" +
                  std::to_string((i * 7 + 3) % 30) + "\n";
    }
    return source;
}

const std::map<std::string, std::string>& diagrams() {
    static const std::map<std::string, std::string> corpus = {
        {"flowchart",
         "graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  C --> D[Rethink]\n  D --> B\n  B ---->|No| E[End]"},
        {"class",
         "classDiagram\n  Animal <|-- Duck\n  Animal <|-- Fish\n  Animal : +int age\n  Animal: +isMammal()\n"
         "  class Duck{\n    +String beakColor\n    +swim()\n    +quack()\n  }\n  class Fish{\n    -int sizeInFeet\n   "
         " -canEat()\n  }"},
        {"flowchart30", thirtyNodes()},
    };
    return corpus;
}

const std::map<std::string, std::string>& formulas() {
    static const std::map<std::string, std::string> corpus = {
        {"fraction", "\\frac{a+b}{c-d}"},
        {"sum", "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}"},
        {"matrix", "\\begin{pmatrix}a & b\\\\ c & d\\end{pmatrix}"},
        {"integral", "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt\\pi}{2}"},
        {"chemistry", "\\ce{2H2 + O2 -> 2H2O}"},
    };
    return corpus;
}

// Milliseconds of CPU per warm render in Node, by input name.
nlohmann::json nodeTimes(const char* kind, const char* bundle, const std::map<std::string, std::string>& inputs,
                         int rounds) {
    const std::string file = std::string("/tmp/tovu-bench-diagrams-math-") + kind + ".json";
    std::ofstream(file) << nlohmann::json(inputs).dump();
    return bench::commandJson(std::string("node '") + TOVU_BENCH_DIR + "/diagrams_math_peer.mjs' " + kind + " '" +
                              TOVU_JS_BUNDLE_DIR + "/" + bundle + "' '" + file + "' " + std::to_string(rounds));
}

template <typename Render>
void besideNode(benchmark::State& state, const char* kind, const char* bundle,
                const std::map<std::string, std::string>& inputs, Render render) {
    const int rounds = 5;
    std::map<std::string, double> ours, peer;
    for (auto _ : state) {
        // Ours and Node in turn, twice, each warm.
        for (int turn = 0; turn < 2; ++turn) {
            const nlohmann::json node = nodeTimes(kind, bundle, inputs, rounds);
            if (node.is_null()) {
                state.SkipWithError("node failed");
                return;
            }
            for (const auto& [name, input] : inputs) {
                render(input);  // warm
                const double started = bench::threadCPUSeconds();
                for (int i = 0; i < rounds; ++i) render(input);
                ours[name] += (bench::threadCPUSeconds() - started) * 1000 / rounds;
                peer[name] += node.value(name, 0.0);
            }
        }
    }
    double logSum = 0;
    for (const auto& [name, input] : inputs) {
        state.counters[name + "_ms"] = ours[name] / (2.0 * static_cast<double>(state.iterations()));
        state.counters[name + "_node_ms"] = peer[name] / (2.0 * static_cast<double>(state.iterations()));
        const double ratio = peer[name] / ours[name];
        state.counters[name + "_nodeOverOurs"] = ratio;
        logSum += std::log(ratio);
    }
    state.counters["geomeanNodeOverOurs"] = std::exp(logSum / static_cast<double>(inputs.size()));
}

void BM_DiagramsBesideNode(benchmark::State& state) {
    auto engine = MarkdownDiagramEngine::make(markdownDiagramBundle(), ZezuFontCache::shared());
    besideNode(state, "diagrams", "tovu-diagrams.js", diagrams(),
               [&](const std::string& source) { benchmark::DoNotOptimize(engine->render(source, 600)); });
}
BENCHMARK(BM_DiagramsBesideNode)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FormulasBesideNode(benchmark::State& state) {
    auto engine = MarkdownMathEngine::make(markdownMathBundle());
    besideNode(state, "math", "tovu-math.js", formulas(),
               [&](const std::string& tex) { benchmark::DoNotOptimize(engine->render(tex, false)); });
}
BENCHMARK(BM_FormulasBesideNode)->Iterations(1)->Unit(benchmark::kMillisecond);

// The adapter's SVG of the 30-node flowchart, as the drawer and librsvg both read it.
const std::string& flowchartSVG() {
    static const std::string svg = [] {
        platform::JavaScriptContext js;
        js.defineFunction(
            "__tovuMeasure", [](platform::JavaScriptContext& c, const std::vector<platform::JavaScriptValue>& a) {
                return c.number(
                    ZezuFontCache::shared().width(a[0].toString(), a[1].toNumber(), static_cast<int>(a[2].toNumber())));
            });
        js.evaluate(markdownDiagramBundle());
        js.call(js.global("__tovuRender"), {js.string(thirtyNodes()), js.number(600)});
        for (int round = 0; round < 10000 && js.global("__tovuResult").isUndefined(); ++round) {
            if (js.call(js.global("__pendingTimers"), {}).toNumber() == 0) break;
            js.call(js.global("__runTimers"), {});
        }
        std::string text = js.global("__tovuResult").property("svg").toString();
        // librsvg needs the namespace the parser ignores.
        if (text.find("xmlns=") == std::string::npos) text.insert(4, " xmlns=\"http://www.w3.org/2000/svg\"");
        return text;
    }();
    return svg;
}

double oursDrawing(const ZezuDrawing& drawing, QImage& image) {
    const double started = bench::threadCPUSeconds();
    image.fill(Qt::white);
    QPainter painter(&image);
    {
        // The context hands the painter back as it was given before the painter ends.
        ui::QPainterContext context(painter, image.height());
        drawing.draw(context, ZezuTheme{}, ZezuFontCache::shared(), image.width() / drawing.width);
    }
    painter.end();
    return bench::threadCPUSeconds() - started;
}

double rsvgDrawing(RsvgHandle* handle, cairo_surface_t* surface) {
    const double started = bench::threadCPUSeconds();
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const RsvgRectangle viewport{0, 0, static_cast<double>(cairo_image_surface_get_width(surface)),
                                 static_cast<double>(cairo_image_surface_get_height(surface))};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    return bench::threadCPUSeconds() - started;
}

void BM_ParseAndFirstDrawBesideLibrsvg(benchmark::State& state) {
    ensureApplication();
    const std::string& svg = flowchartSVG();
    const ZezuDrawing probe = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
    const int width = static_cast<int>(probe.width), height = static_cast<int>(probe.height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const double started = bench::threadCPUSeconds();
            const ZezuDrawing drawing = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
            return (bench::threadCPUSeconds() - started) + oursDrawing(drawing, image);
        },
        [&] {
            const double started = bench::threadCPUSeconds();
            RsvgHandle* handle =
                rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
            const double loaded = bench::threadCPUSeconds() - started;
            const double drawn = rsvgDrawing(handle, surface);
            g_object_unref(handle);
            return loaded + drawn;
        });
    cairo_surface_destroy(surface);
    state.counters["librsvgOverOurs"] = peer / ours;
}
BENCHMARK(BM_ParseAndFirstDrawBesideLibrsvg)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RedrawBesideLibrsvg(benchmark::State& state) {
    ensureApplication();
    const std::string& svg = flowchartSVG();
    const ZezuDrawing drawing = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
    const int width = static_cast<int>(drawing.width), height = static_cast<int>(drawing.height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
    const auto [ours, peer] = bench::timeAlternately(
        state, [&] { return oursDrawing(drawing, image); }, [&] { return rsvgDrawing(handle, surface); });
    g_object_unref(handle);
    cairo_surface_destroy(surface);
    state.counters["librsvgOverOurs"] = peer / ours;
}
BENCHMARK(BM_RedrawBesideLibrsvg)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovu
