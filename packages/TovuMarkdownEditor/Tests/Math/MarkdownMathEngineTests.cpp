/*
 * Runs formulas through the engine, first with the real bundle and then with small scripts that
 * misbehave in chosen ways. Each render gives either a drawing or a message, and the helpers at
 * the top unpack the two. The later tests measure the processor time of the calling thread to show
 * that the limit ends a runaway script but spares a slow one, and the last test goes through a
 * store that was given no renderer.
 */
#include "TovuMarkdownEditor/Math/MarkdownMathEngine.h"

#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/BusyCore.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace tovu {
namespace {

using namespace std::chrono_literals;

// One engine over the real bundle for the whole suite: making it evaluates 1.9 MB of script.
MarkdownMathEngine& engine() {
    // Made at the first call and kept for the process, so whatever the script remembers carries
    // over between formulas and tests.
    static std::unique_ptr<MarkdownMathEngine> made = MarkdownMathEngine::make(markdownMathBundle());
    return *made;
}

// A failed render is recorded with its message but does not end the test, so callers that go on to
// use the drawing have to check for null.
std::shared_ptr<const MarkdownMathRendering> rendered(const MarkdownMathStore::Result& result) {
    if (auto* failure = std::get_if<std::string>(&result)) ADD_FAILURE() << *failure;
    auto* rendering = std::get_if<std::shared_ptr<const MarkdownMathRendering>>(&result);
    return rendering ? *rendering : nullptr;
}

// A render that succeeds gives a fixed text instead, so a comparison with an expected message
// fails readably.
std::string failure(const MarkdownMathStore::Result& result) {
    auto* message = std::get_if<std::string>(&result);
    return message ? *message : "(rendered)";
}

std::size_t shapeCount(const ZezuDrawing& drawing) {
    std::size_t n = 0;
    for (const auto& op : drawing.ops) n += std::holds_alternative<ZezuShapeOp>(op);
    return n;
}

TEST(MarkdownMathEngine, TheCarriedBundleIsTheOneTheBuildMade) {
    std::ifstream file(TOVU_MATH_BUNDLE_FILE, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // A file that could not be opened reads as empty, and the test stops here instead of comparing
    // digests.
    ASSERT_GT(bytes.str().size(), 1'000'000u);
    // Digests keep the output of a mismatch to two short strings instead of megabytes of script.
    EXPECT_EQ(platform::sha256Hex(markdownMathBundle()), platform::sha256Hex(bytes.str()));
    EXPECT_EQ(markdownMathBundle().substr(0, 3), "/*!");  // the licence notice leads
}

TEST(MarkdownMathEngine, FormulasRenderInTheForegroundToken) {
    for (const char* tex :
         {"x < 0", "a > b \\land c", "\\frac{a}{b}", "\\ce{H2O}", "\\sum_{i=1}^n i^2",
          "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}", "\\cancel{x}", "\\text{é ü 😀}", "\\toggle{a}{b}\\endtoggle"}) {
        SCOPED_TRACE(tex);
        const auto rendering = rendered(engine().render(tex, false));
        ASSERT_NE(rendering, nullptr);
        const ZezuDrawing& d = rendering->drawing();
        EXPECT_GT(d.width, 0);
        EXPECT_EQ(d.width, d.viewBox.width());
        EXPECT_EQ(d.height, d.viewBox.height());
        EXPECT_DOUBLE_EQ(rendering->xHeight(), 0.442);
        ASSERT_GT(shapeCount(d), 0u);
        // Shapes without a fill are passed over. The others must carry the token and not a fixed
        // colour, since only a token can take the colour of the theme at drawing time.
        for (const auto& op : d.ops) {
            if (const auto* shape = std::get_if<ZezuShapeOp>(&op);
                shape && shape->fill.kind() != ZezuPaint::Kind::none) {
                EXPECT_EQ(shape->fill.kind(), ZezuPaint::Kind::token);
                EXPECT_EQ(shape->fill.name(), "zezu-fg");
            }
        }
    }
    // Displayed is another drawing of the same TeX; an unknown command draws its name.
    const auto inlined = rendered(engine().render("\\sum_{i=1}^n i", false));
    const auto displayed = rendered(engine().render("\\sum_{i=1}^n i", true));
    // Displayed, the limits of the sum stand above and below the sign instead of beside it, so the
    // box differs.
    EXPECT_NE(inlined->drawing().viewBox, displayed->drawing().viewBox);
    EXPECT_NE(rendered(engine().render("\\nosuchcommand", false)), nullptr);
}

TEST(MarkdownMathEngine, ErrorsNumberedEquationsAndPackageCommands) {
    EXPECT_EQ(failure(engine().render("\\frac{1}{", false)), "Missing close brace");
    EXPECT_EQ(failure(engine().render("\\tag{1} x = 1", true)), "Numbered equations are not drawn yet.");
    // Position 0 means the message begins with \"Missing\"; the rest of its wording is left open.
    EXPECT_EQ(failure(engine().render("\\begin{align} x", false)).find("Missing"), 0u);
    // Tag numbering starts afresh each time: the same formula fails the same way again.
    EXPECT_EQ(failure(engine().render("\\tag{1} x = 1", true)), "Numbered equations are not drawn yet.");
    const auto plain = rendered(engine().render("x^2", false));
    const auto withPackage = rendered(engine().render("\\usepackage{amsmath}\\RequirePackage{x} x^2", false));
    // The package commands leave no trace: the box and the number of shapes are those of x^2
    // alone.
    EXPECT_EQ(plain->drawing().viewBox, withPackage->drawing().viewBox);
    EXPECT_EQ(shapeCount(plain->drawing()), shapeCount(withPackage->drawing()));
}

TEST(MarkdownMathEngine, ScriptsThatDoNotDefineTheEntryMakeNoEngine) {
    // A script that throws and one whose entry is not a function both give null, not an engine
    // that fails later.
    EXPECT_EQ(MarkdownMathEngine::make("throw new Error('no')"), nullptr);
    EXPECT_EQ(MarkdownMathEngine::make("var tovuMath = 3;"), nullptr);
    // The TeX selects the answer, so one engine covers every odd reply: a number, an svg that is
    // no string, markup with an unclosed group, a view box of zero width, an exception and, for
    // anything else, a good drawing.
    auto odd = MarkdownMathEngine::make(R"js(
        globalThis.tovuMath = (t) => t === 'none' ? 5
            : t === 'nosvg' ? {svg: 1}
            : t === 'bad' ? {svg: '<svg><g></svg>'}
            : t === 'empty' ? {svg: '<svg width="1" height="1" viewBox="0 0 0 10"/>'}
            : t === 'throws' ? (() => { throw 'x'; })()
            : {svg: '<svg viewBox="0 -500 300 600"><path d="M0 0H10" fill="currentColor"/></svg>', xHeight: 0.5};
    )js");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(failure(odd->render("none", false)), "MathJax did not answer.");
    EXPECT_EQ(failure(odd->render("nosvg", false)), "MathJax did not answer.");
    EXPECT_EQ(failure(odd->render("throws", false)), "MathJax did not answer.");
    EXPECT_EQ(failure(odd->render("bad", false)), "The formula could not be drawn.");
    // The svg says width 1, yet the view box \"0 0 0 10\" has no width, and that decides.
    EXPECT_EQ(failure(odd->render("empty", false)), "The formula is empty.");
    const auto ok = rendered(odd->render("ok", false));
    // The good answer has no width attribute; 300 is the third number of its view box. Its
    // currentColor fill becomes the foreground token with black as fallback.
    EXPECT_EQ(ok->drawing().width, 300);
    EXPECT_EQ(ok->xHeight(), 0.5);
    EXPECT_EQ(std::get<ZezuShapeOp>(ok->drawing().ops[0]).fill,
              ZezuPaint::token("zezu-fg", ZezuPaint::rgba(0, 0, 0, 1)));
}

TEST(MarkdownMathEngine, ARunawayRenderEndsAtItsProcessorTimeLimitAndTheNextOneWorks) {
    auto looping = MarkdownMathEngine::make(R"js(
        globalThis.tovuMath = (t) => { if (t === 'loop') for (;;) {} return {svg: '<svg viewBox="0 0 1 1"/>'}; };
    )js",
                                            0.5s);
    ASSERT_NE(looping, nullptr);
    // This counts the processor time of the calling thread, so it sees the render only because the
    // render runs on that thread.
    const double spentBefore = testing::threadProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(looping->render("loop", false)), "MathJax did not answer.");
    const double spent = testing::threadProcessorSeconds() - spentBefore;
    const auto took = std::chrono::steady_clock::now() - start;
    // Unless the machine starved the render until the backstop (thirty times the limit).
    EXPECT_TRUE(spent >= 0.45 || took >= 15s) << spent << " s spent";
    // The lower bound above shows the script was not stopped early; this one allows six times the
    // limit of 0.5 s, before scaling, for stopping it.
    EXPECT_LT(spent, testing::scaled(3.0));
    EXPECT_LT(took, testing::scaled(60s));  // hangs otherwise
    // Ending a script by force must leave the engine usable, so the same engine renders again.
    EXPECT_NE(rendered(looping->render("fine", false)), nullptr);
}

// The limit is the render's own processor time: on a core shared with four busy threads, a render
// that spends 0.4 s of its 1 s limit takes about 2 s by the wall clock and still renders.
TEST(MarkdownMathEngine, ARenderWithinItsLimitRendersOnABusyCore) {
    auto counting = MarkdownMathEngine::make(R"js(
        globalThis.tovuMath = (t) => {
          let sum = 0;
          for (let i = 0, steps = Number(t); i < steps; ++i) sum += i % 7;
          return {svg: '<svg viewBox="0 0 1 1"/>', sum};
        };
    )js",
                                             1s);
    ASSERT_NE(counting, nullptr);
    // Steps of the loop per second of processor time here, from a second measure once compiled.
    double perSecond = 0;
    // The second pass overwrites the rate of the first, which also paid for compiling. If
    // 20,000,000 steps take 0.1 s, the rate is 200,000,000 a second and the render below gets
    // 80,000,000 steps. The floor of 1e-3 keeps a coarse clock from causing a division by zero.
    for (int pass = 0; pass < 2; ++pass) {
        const double before = testing::threadProcessorSeconds();
        ASSERT_NE(rendered(counting->render("20000000", false)), nullptr);
        perSecond = 2e7 / std::max(testing::threadProcessorSeconds() - before, 1e-3);
    }
    // Started only after the rate has been measured, and busy until the test ends.
    const testing::BusyCore busy(4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(rendered(counting->render(std::to_string(static_cast<long long>(perSecond * 0.4)), false)), nullptr);
    // Guards the test itself: 0.4 s of work must take longer than the 1 s limit by the wall clock,
    // or a limit on wall time would have passed as well.
    EXPECT_GT(std::chrono::steady_clock::now() - start, 1s) << "the busy threads did not share the core";
}

TEST(MarkdownMathEngine, StoresRenderThroughTheSharedEngineByDefault) {
    platform::MainQueue main;
    MarkdownMathStore store(main);
    std::set<std::string> arrived;
    // The keys may arrive in one report or in two, so they are gathered in a set.
    store.onChange = [&](const std::set<std::string>& keys) { arrived.insert(keys.begin(), keys.end()); };
    // The first ask returns nothing and starts the render; the same ask after the wait finds the
    // drawing. A failure counts as an arrival too, which is why two keys are awaited.
    EXPECT_EQ(store.rendering("x < 0", true), nullptr);
    EXPECT_EQ(store.rendering("\\frac{1}{", false), nullptr);
    // The first render makes the shared engine from the bundle: seconds on a loaded machine.
    ASSERT_TRUE(testing::runMainQueueUntil(
        main, [&] { return arrived.size() == 2; }, testing::scaled(120s)));
    EXPECT_NE(store.rendering("x < 0", true), nullptr);
    EXPECT_EQ(store.failure("\\frac{1}{", false), "Missing close brace");
}

}  // namespace
}  // namespace tovu
