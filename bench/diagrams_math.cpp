// Diagrams and formulas: warm renders in our JavaScript context beside the same bundles in Node
// (CPU time per render, geometric mean of the ratios, goal ≥ 1); the SVG reader and drawer beside
// librsvg loading and rendering in process (goal ≥ 2) and redrawing a loaded handle (goal ≥ 5).
// Each ratio is the peer's time over ours. Run the release build pinned: taskset -c 2 bench_diagrams_math.
// The soak renders 1,000 diagrams through the editor's shared renderer and prints resident memory.
// A note's 300 formulas through the editor's formula store, first touch to last arrival, beside
// the same formulas rendered one after another in Node (goal >= 1).
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "PeerCommand.h"
#include "PeerRatio.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramSelection.h"
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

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

// 300 different formulas of the kinds notes hold: fractions, sums, roots, matrices, chemistry.
std::map<std::string, std::string> threeHundredFormulas() {
    // Each template with its "#" replaced by the formula's number.
    static const char* const templates[] = {
        "\\frac{a_{#} + b}{c - #}",
        "\\sum_{k=1}^{#} k^2 = \\frac{n(n+1)(2n+1)}{6}",
        "\\sqrt{x^2 + #} \\le \\left| x \\right| + \\sqrt{#}",
        "\\begin{pmatrix} # & b \\\\ c & d \\end{pmatrix}",
        "\\int_0^{#} e^{-x^2}\\,dx",
        "\\ce{#H2 + O2 -> H2O}",
    };
    std::map<std::string, std::string> out;
    for (int i = 0; i < 300; ++i) {
        std::string tex = templates[i % 6];
        for (std::size_t at = tex.find('#'); at != std::string::npos; at = tex.find('#', at))
            tex.replace(at, 1, std::to_string(i));
        char name[8];
        std::snprintf(name, sizeof name, "f%03d", i);
        out[name] = tex;
    }
    return out;
}

// The formula store as a note uses it, over the shared engine (made before timing): every formula
// touched at once, then the main queue run until the last one arrived. The ratio is by CPU time
// (the process's: the formula thread and the main thread), Node rendering the same formulas one
// after another, each for the first time after one formula of its own, as our engine is made and
// used once before timing; the wall time is printed too.
void BM_ThreeHundredFormulasBesideNode(benchmark::State& state) {
    const auto formulas = threeHundredFormulas();
    MarkdownMathEngine::sharedRenderer()("x", false);  // the engine made
    platform::MainQueue& main = platform::MainQueue::shared();
    double ours = 0, wall = 0, peer = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const nlohmann::json node = nodeTimes("math", "tovu-math.js", formulas, 0);  // first renders
            if (node.is_null()) {
                state.SkipWithError("node failed");
                return;
            }
            for (const auto& [name, tex] : formulas) peer += node.value(name, 0.0);
            MarkdownMathStore store(main);
            std::size_t arrived = 0;
            store.onChange = [&](const std::set<std::string>& keys) { arrived += keys.size(); };
            const auto started = std::chrono::steady_clock::now();
            const double cpu = bench::processCPUSeconds();
            for (const auto& [name, tex] : formulas) store.touch(MarkdownMathStore::key(tex, false));
            while (arrived < formulas.size()) {
                main.runDue();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ours += (bench::processCPUSeconds() - cpu) * 1000;
            wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        }
    }
    const double runs = 2.0 * static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = ours / runs;
    state.counters["ours_wall_ms"] = wall / runs;
    state.counters["node_cpu_ms"] = peer / runs;
    state.counters["nodeOverOurs"] = peer / ours;
}
BENCHMARK(BM_ThreeHundredFormulasBesideNode)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory of the process in MiB.
double residentMiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The i-th soak diagram: four kinds in turn, each with labels of its own so nothing is reused.
std::string soakSource(int i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
        case 0:
            return "flowchart LR\n  A" + n + "[Start " + n + "] --> B{Check " + n + "}\n  B -->|yes| C[Done " + n +
                   "]\n  B -->|no| A" + n;
        case 1:
            return "sequenceDiagram\n  Alice->>Bob: Hello " + n + "\n  Bob-->>Alice: Reply " + n;
        case 2:
            return "classDiagram\n  class Item" + n + "{\n    +int count" + n + "\n    +take()\n  }\n  Item" + n +
                   " <|-- Part" + n;
        default:
            return "stateDiagram-v2\n  [*] --> Idle" + n + "\n  Idle" + n + " --> Busy" + n + "\n  Busy" + n +
                   " --> [*]";
    }
}

// 1,000 renders through the shared renderer the stores use: resident memory at the start, after
// every 250 and at most, and whether every render still carries its labels.
void BM_DiagramSoak(benchmark::State& state) {
    const MarkdownDiagramEngine::Renderer render = MarkdownDiagramEngine::sharedRenderer();
    const int renders = 1000;
    for (auto _ : state) {
        render(soakSource(0), 600);  // the engine made
        state.counters["rss0_MiB"] = residentMiB();
        int failed = 0, wrong = 0;
        double most = 0;
        for (int i = 1; i <= renders; ++i) {
            const auto result = render(soakSource(i), 600);
            const auto* layout = std::get_if<MarkdownDiagramEngine::Layout>(&result);
            if (!layout) {
                ++failed;
            } else {
                std::u16string text;
                for (const ZezuSelectableRun& run : ZezuSelection::selectableRuns(*layout->drawing))
                    text += run.line.text + u'\n';
                const std::string n = std::to_string(i);
                if (text.find(std::u16string(n.begin(), n.end())) == std::u16string::npos) ++wrong;
            }
            const double resident = residentMiB();
            most = std::max(most, resident);
            if (i % 250 == 0) state.counters["rss" + std::to_string(i) + "_MiB"] = resident;
        }
        state.counters["rssMost_MiB"] = most;
        state.counters["failed"] = failed;
        state.counters["wrongText"] = wrong;
    }
}
BENCHMARK(BM_DiagramSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovu
