/*
 * Diagram sources go through the script engine here, and the layouts, error texts and time limits
 * that come back are checked. A render answers with either a layout or a message. Rendering tests
 * share one engine made from the carried bundle, while the time limit tests make their own from
 * small scripts that stand in for it: __tovuRender starts a render, __pendingTimers and
 * __runTimers drive its timer loop, and __tovuResult carries the answer. The last tests cover the
 * layers above, the store that lays out sources and the holder that replaces an engine after a
 * number of uses.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramSelection.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownEmbeddedScript.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/BusyCore.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace tovu {
namespace {

using namespace std::chrono_literals;

// Made on the first call and kept until the process ends, so the bundle is loaded once for the
// tests that call this. They run on the same engine, one after another, so a render must not spoil
// the next.
MarkdownDiagramEngine& engine() {
    static std::unique_ptr<MarkdownDiagramEngine> made =
        MarkdownDiagramEngine::make(markdownDiagramBundle(), ZezuFontCache::shared());
    return *made;
}

// Folds both outcomes into one string, so a test can compare it with "(rendered)" to expect
// success, or print it to explain why no layout came.
std::string failure(const MarkdownDiagramEngine::Result& result) {
    auto* message = std::get_if<std::string>(&result);
    return message ? *message : "(rendered)";
}

// Selects from the start of the first run to the end of the last and reads that selection's text.
// The end position pairs the last run's index with its length in UTF-16 units. A drawing without
// runs returns early, since there is no last run to ask.
std::u16string allText(const ZezuDrawing& drawing) {
    const auto runs = ZezuSelection::selectableRuns(drawing);
    if (runs.empty()) return u"";
    return ZezuSelection::text(
        {0, 0}, {static_cast<int>(runs.size()) - 1, static_cast<int>(runs.back().line.text.size())}, runs);
}

TEST(MarkdownDiagramEngine, TheCarriedBundleIsTheOneTheBuildMade) {
    std::ifstream file(TOVU_DIAGRAM_BUNDLE_FILE, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // A file that could not be opened reads as no bytes, so this stops the test before the digests
    // are compared. Comparing digests also keeps a failure message short, where the contents run
    // to over a million bytes.
    ASSERT_GT(bytes.str().size(), 1'000'000u);
    EXPECT_EQ(platform::sha256Hex(markdownDiagramBundle()), platform::sha256Hex(bytes.str()));
}

TEST(MarkdownDiagramEngine, FlowchartsRenderWithTheirLabelsAndThemeColours) {
    const auto result =
        engine().render("graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  B -->|No| D[End]\n", 600);
    ASSERT_TRUE(std::holds_alternative<MarkdownDiagramEngine::Layout>(result)) << failure(result);
    const auto& layout = std::get<MarkdownDiagramEngine::Layout>(result);
    EXPECT_GT(layout.size.width, 100);
    EXPECT_GT(layout.size.height, 100);
    const std::string text = platform::toUTF8(allText(*layout.drawing));
    for (const char* label : {"Start", "Is it?", "Yes", "No", "OK", "End"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    // Node fills and edge strokes reach the drawing as theme references.
    bool surface = false, line = false;
    // The paints must still be tokens here, not colours already resolved, because the theme is
    // only given when the drawing is drawn. One matching fill and one matching stroke among all
    // the shapes are enough.
    for (const auto& op : layout.drawing->ops) {
        if (const auto* shape = std::get_if<ZezuShapeOp>(&op)) {
            surface |= shape->fill.kind() == ZezuPaint::Kind::token && shape->fill.name() == "zezu-surface";
            line |= shape->stroke.kind() == ZezuPaint::Kind::token && shape->stroke.name() == "zezu-line";
        }
    }
    EXPECT_TRUE(surface);
    EXPECT_TRUE(line);
    // Every render is a new layout.
    const auto again =
        engine().render("graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  B -->|No| D[End]\n", 600);
    ASSERT_TRUE(std::holds_alternative<MarkdownDiagramEngine::Layout>(again));
    EXPECT_NE(std::get<MarkdownDiagramEngine::Layout>(again).id, layout.id);
}

TEST(MarkdownDiagramEngine, EveryKindOfDiagramRendersWithItsText) {
    struct Case {
        const char* kind;
        const char* source;
        const char* label;  // a text the drawing must hold
    };
    const Case cases[] = {
        {"sequence",
         "sequenceDiagram\n  Alice->>John: Hello John\n  John-->>Alice: Great!\n  loop Every minute\n    John->>Alice: "
         "Ping\n  end",
         "Hello John"},
        {"class", "classDiagram\n  Animal <|-- Duck\n  class Duck{\n    +String beakColor\n    +swim()\n  }",
         "beakColor"},
        {"state", "stateDiagram-v2\n  [*] --> Still\n  Still --> Moving\n  Moving --> [*]", "Moving"},
        {"entity", "erDiagram\n  CUSTOMER ||--o{ ORDER : places", "places"},
        {"journey", "journey\n  title My day\n  section Work\n    Make tea: 5: Me", "Make tea"},
        {"gantt", "gantt\n  title Plan\n  dateFormat YYYY-MM-DD\n  section S\n  First task :a1, 2014-01-01, 30d",
         "First task"},
        {"pie", "pie title Pets\n  \"Dogs\" : 386\n  \"Cats\" : 85", "Dogs"},
        {"quadrant",
         "quadrantChart\n  title Reach\n  x-axis Low --> High\n  y-axis Low --> High\n  Campaign A: [0.3, 0.6]",
         "Campaign A"},
        {"git", "gitGraph\n  commit\n  branch develop\n  commit\n  checkout main\n  merge develop", "develop"},
        {"timeline", "timeline\n  title History\n  2002 : LinkedIn", "LinkedIn"},
        {"xy", "xychart-beta\n  title \"Sales\"\n  x-axis [jan, feb]\n  y-axis \"Revenue\" 0 --> 100\n  bar [50, 60]",
         "Sales"},
        {"block", "block-beta\n  columns 2\n  alpha beta", "alpha"},
        {"packet", "packet-beta\n  0-15: \"Source Port\"\n  16-31: \"Destination Port\"", "Source Port"},
        {"kanban", "kanban\n  Todo\n    [Write documentation]", "Write documentation"},
        {"architecture", "architecture-beta\n  group api(cloud)[API]\n  service db(database)[Database] in api",
         "Database"},
        {"treemap", "treemap-beta\n\"Section\"\n    \"Leaf\": 12", "Leaf"},
        {"mind map", "mindmap\n  root((Notes))\n    Ideas\n      Drafts\n    Tasks", "Drafts"},
        {"C4",
         "C4Context\n  Person(user, \"Reader\", \"Reads notes\")\n  System(app, \"Tovu\", \"Keeps notes\")\n  "
         "Rel(user, app, \"Uses\")",
         "Keeps notes"},
    };
    for (const Case& c : cases) {
        // Names the kind in a failure message, as the checks below are the same for each case. A
        // case that does not render ends the whole test, so the kinds after it are not tried.
        SCOPED_TRACE(c.kind);
        const auto result = engine().render(c.source, 600);
        ASSERT_TRUE(std::holds_alternative<MarkdownDiagramEngine::Layout>(result)) << failure(result);
        const auto& layout = std::get<MarkdownDiagramEngine::Layout>(result);
        EXPECT_GT(layout.size.width, 10);
        EXPECT_GT(layout.size.height, 10);
        EXPECT_NE(platform::toUTF8(allText(*layout.drawing)).find(c.label), std::string::npos);
    }
}

// A marker with a viewBox keeps the viewBox's aspect in its box, as every SVG reader draws it:
// the class diagram's inheritance triangle (8 by 12 in a 20 by 28 box of a 20 by 14 view) is not
// stretched to twice its height.
TEST(MarkdownDiagramEngine, MarkersKeepTheAspectOfTheirViewBox) {
    const auto result = engine().render("classDiagram\n  Animal <|-- Duck", 600);
    ASSERT_TRUE(std::holds_alternative<MarkdownDiagramEngine::Layout>(result)) << failure(result);
    std::vector<ui::Rect> triangles;
    for (const auto& op : std::get<MarkdownDiagramEngine::Layout>(result).drawing->ops)
        if (const auto* shape = std::get_if<ZezuShapeOp>(&op)) {
            // A triangle is a path of four elements: a move, two lines and a close. Exactly one
            // shape may match, so a further closed three-sided path in the drawing would fail the
            // count below.
            const auto& e = shape->path.elements();
            if (e.size() == 4 && e[3].type == ui::Path::ElementType::close)
                triangles.push_back(shape->path.boundingBox());
        }
    ASSERT_EQ(triangles.size(), 1u);
    const ui::Rect box = triangles[0];
    // Which side is the longer depends on the way the line runs, so the larger side is held
    // against 12 and the smaller against 8.
    EXPECT_NEAR(std::max(box.size.width, box.size.height), 12, 0.5);
    EXPECT_NEAR(std::min(box.size.width, box.size.height), 8, 0.5);
}

TEST(MarkdownDiagramEngine, SyntaxErrorsNameTheirLineCountingFrontMatter) {
    const std::string error = failure(engine().render("graph TD\n  A --> B\n  B --> ]]]\n", 600));
    EXPECT_NE(error.find("(line 3)"), std::string::npos) << error;
    const std::string withFrontMatter = failure(
        engine().render("---\ntitle: T\nconfig:\n  look: classic\n---\ngraph TD\n  A --> B\n  B --> ]]]\n", 600));
    EXPECT_NE(withFrontMatter.find("(line 8)"), std::string::npos) << withFrontMatter;
    // Only the fact of failing is checked here; the wording is left open.
    EXPECT_NE(failure(engine().render("notadiagram at all", 600)), "(rendered)");
    // The engine is usable after a failure.
    EXPECT_EQ(failure(engine().render("graph LR\n  X --> Y", 600)), "(rendered)");
}

// A render ends once it has spent its limit of processor time, the turns of its timer loop
// counted together: "spin" loops in one call, "turns" spins a little in every turn of the loop
// (each turn well within the limit), and "wait" never answers.
TEST(MarkdownDiagramEngine, ARunawayRenderEndsAtItsProcessorTimeLimitAndTheNextOneWorks) {
    // A timer is reported as pending at all times, so the loop never runs dry by itself. With
    // "turns" each turn is busy for 20 ms, so the 0.5 s limit is reached after about 25 turns,
    // none of which comes near it alone. Any other source, such as "fine", sets a result at once.
    auto looping = MarkdownDiagramEngine::make(R"js(
        let turns = false;
        globalThis.__pendingTimers = () => 1;
        globalThis.__runTimers = () => {
          if (turns) for (const end = Date.now() + 20; Date.now() < end;) {}
          return 1;
        };
        globalThis.__tovuRender = (source) => {
          turns = source === 'turns';
          if (source === 'spin') for (;;) {}
          if (source === 'wait' || turns) return;
          globalThis.__tovuResult = {svg: '<svg width="10" height="5"/>'};
        };
    )js",
                                               ZezuFontCache::shared(), 0.5s);
    ASSERT_NE(looping, nullptr);
    for (const char* source : {"spin", "turns", "wait"}) {
        // Processor time is taken beside the wall clock because a loaded machine stretches only
        // the latter.
        const double spentBefore = testing::threadProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(looping->render(source, 100)), "The diagram renderer did not answer.");
        const double spent = testing::threadProcessorSeconds() - spentBefore;
        const auto took = std::chrono::steady_clock::now() - start;
        // A render the limit failed to end would hang here instead.
        EXPECT_LT(took, testing::scaled(60s)) << source;
        // The lower bound of 0.45 s sits just under the 0.5 s limit, and 15 s is thirty times that
        // limit. A render that ends sooner on both clocks was cut off too early.
        if (std::string_view(source) != "wait") {  // that one may reach the turns' bound first
            // Unless the machine starved the render until the backstop (thirty times the limit).
            EXPECT_TRUE(spent >= 0.45 || took >= 15s) << source << ": " << spent << " s spent";
            EXPECT_LT(spent, testing::scaled(3.0)) << source;
        }
        // The same engine has to answer after each forced end. The script sets its turns flag anew
        // on every call, so "fine" does not go on spinning after "turns".
        const auto ok = looping->render("fine", 100);
        ASSERT_TRUE(std::holds_alternative<MarkdownDiagramEngine::Layout>(ok));
        EXPECT_EQ(std::get<MarkdownDiagramEngine::Layout>(ok).size, (ui::Size{10, 5}));
    }
    // A script that throws while it is loaded yields no engine at all, not one that fails at its
    // first render.
    EXPECT_EQ(MarkdownDiagramEngine::make("throw 1", ZezuFontCache::shared()), nullptr);
}

// The limit is the render's own processor time: on a core shared with four busy threads, a render
// that spends 0.4 s of its 1 s limit, in four turns of its timer loop, takes about 2 s by the
// wall clock and still renders.
TEST(MarkdownDiagramEngine, ARenderWithinItsLimitRendersOnABusyCore) {
    // The source holds two numbers, the steps in a turn and the turns: "20000000 1" is one turn of
    // twenty million steps. The result is set only in the turn that brings the count to 0, and it
    // carries the sum so that the loop's work is used.
    auto counting = MarkdownDiagramEngine::make(R"js(
        let steps = 0, left = 0;
        globalThis.__pendingTimers = () => (left > 0 ? 1 : 0);
        globalThis.__runTimers = () => {
          let sum = 0;
          for (let i = 0; i < steps; ++i) sum += i % 7;
          if (--left === 0) globalThis.__tovuResult = {svg: '<svg width="10" height="5"/>', sum};
          return 1;
        };
        globalThis.__tovuRender = (source) => { [steps, left] = source.split(' ').map(Number); };
    )js",
                                                ZezuFontCache::shared(), 1s);
    ASSERT_NE(counting, nullptr);
    // Steps of the loop per second of processor time here, from a second measure once compiled.
    double perSecond = 0;
    // The second pass overwrites the first, whose time may include compiling the loop.
    for (int pass = 0; pass < 2; ++pass) {
        const double before = testing::threadProcessorSeconds();
        ASSERT_EQ(failure(counting->render("20000000 1", 100)), "(rendered)");
        // The floor of 1 ms keeps the division finite if the clock shows no time spent. For
        // example, 0.1 s for the 2e7 steps gives 2e8 steps per second.
        perSecond = 2e7 / std::max(testing::threadProcessorSeconds() - before, 1e-3);
    }
    // A tenth of a second's steps in each of four turns comes to the 0.4 s wanted, however fast
    // the machine is.
    const std::string source = std::to_string(static_cast<long long>(perSecond / 10)) + " 4";
    // Started after the measuring, and kept busy until the end of the test by its scope.
    const testing::BusyCore busy(4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(counting->render(source, 100)), "(rendered)");
    // The render must have outlasted its 1 s limit by the wall clock; otherwise its success would
    // not show that processor time is what counts.
    EXPECT_GT(std::chrono::steady_clock::now() - start, 1s) << "the busy threads did not share the core";
}

TEST(MarkdownDiagramEngine, ChecksTellTheSizeAndWhetherItIsScaledDown) {
    // Stands in for the engine, so the wording can be checked against a known size. The fractions
    // are there to show the rounding: 812.6 becomes 813 and 300.5 becomes 301.
    const MarkdownDiagramStore::Renderer fixed = [](const std::string& source,
                                                    double) -> MarkdownDiagramEngine::Result {
        if (source == "bad") return std::string("Parse error (line 3)");
        return MarkdownDiagramEngine::Layout{platform::Uuid::random(), std::make_shared<ZezuDrawing>(), {812.6, 300.5}};
    };
    // A width of 640 is less than 812.6, so the note on scaling is added; at 900 the diagram fits
    // and it is left out.
    EXPECT_EQ(MarkdownDiagramStore::check("graph", 640, fixed),
              "Renders: 813 by 301 points. It is wider than a note and will be scaled down.");
    EXPECT_EQ(MarkdownDiagramStore::check("graph\n", 900, fixed), "Renders: 813 by 301 points.");
    EXPECT_EQ(MarkdownDiagramStore::check("bad", 900, fixed), "Does not render: Parse error (line 3)");
    // Without a renderer the check runs a real one, so only the opening of the answer is compared,
    // not the size.
    const std::string real = MarkdownDiagramStore::check("graph LR\n  A --> B", 600);
    EXPECT_EQ(real.rfind("Renders: ", 0), 0u) << real;
}

TEST(MarkdownDiagramEngine, StoresLayOutThroughTheSharedEngineByDefault) {
    platform::MainQueue main;
    MarkdownDiagramStore store(main);
    int changes = 0;
    store.onChange = [&](const std::optional<std::string>&) { ++changes; };
    store.setAvailableWidth(300);
    // The first request has no size to give yet; it starts the layout, whose end is reported
    // through the main queue. Asking again after the change finds the size.
    EXPECT_EQ(store.drawnSize("graph LR\n  A[A very long label here] --> B[And another long label] --> C[The third]"),
              std::nullopt);
    // The first render makes the shared engine from the bundle: seconds on a loaded machine.
    ASSERT_TRUE(testing::runMainQueueUntil(
        main, [&] { return changes > 0; }, testing::scaled(120s)));
    const auto size =
        store.drawnSize("graph LR\n  A[A very long label here] --> B[And another long label] --> C[The third]");
    ASSERT_TRUE(size);
    // The small excess allows for rounding when the drawing is scaled to the 300 points available.
    EXPECT_LE(size->width, 300.0001);
}

// The shared engine serves a number of uses, then the next use makes a new one; an engine that
// cannot be made is tried once and every use answers unavailable.
TEST(MarkdownSharedEngine, AnEngineServesItsUsesThenANewOneTakesOver) {
    // Holds the value of the counter when it was made, so each answer tells which engine served
    // that use.
    struct Counted {
        int id;
    };
    struct Case {
        // With 3 uses per engine, seven uses run on engines 1, 1, 1, 2, 2, 2, 3. A value of 0 sets
        // no bound, so the first engine serves them all.
        int usesPerEngine;
        bool makes;
        std::vector<int> answers;  // the engine each use ran with, -1 unavailable
        int made;
    } cases[] = {
        {3, true, {1, 1, 1, 2, 2, 2, 3}, 3},
        {0, true, {1, 1, 1, 1, 1}, 1},
        {2, false, {-1, -1, -1, -1}, 1},
    };
    for (const Case& c : cases) {
        MarkdownSharedEngine<Counted> shared(c.usesPerEngine);
        int made = 0;
        std::vector<int> answers;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // Three callables are passed: one makes an engine, one uses it, and one answers when
            // there is none.
            answers.push_back(shared.with(
                [&] {
                    // Counted before the outcome is known, so a failed attempt counts too. That is
                    // how the last case shows a single attempt over four uses, even with a bound
                    // of 2.
                    ++made;
                    return c.makes ? std::make_unique<Counted>(Counted{made}) : nullptr;
                },
                [](Counted& engine) { return engine.id; }, [] { return -1; }));
        }
        EXPECT_EQ(answers, c.answers) << c.usesPerEngine;
        EXPECT_EQ(made, c.made) << c.usesPerEngine;
    }
}

}  // namespace
}  // namespace tovu
