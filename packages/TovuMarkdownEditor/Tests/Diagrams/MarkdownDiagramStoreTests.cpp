#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/pdf/PdfDocument.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <sys/stat.h>
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;

// A store on a manual clock. Its renderer answers at once with a layout of `sizes[key]` (or
// 900 × 300), fails keys that start with "fail", and, while `gate` is set, waits for it first.
struct DiagramFixture {
    // The order matters: the main queue needs the clock, and the store needs both queues. The
    // store comes last and so is destroyed first, while the state its callbacks use still exists.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main{clock};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.diagrams");
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> calls;  // guarded by mutex
    bool failEverything = false;                        // guarded by mutex
    std::shared_future<void> gate;                      // guarded by mutex
    std::vector<std::optional<std::string>> changes;
    MarkdownDiagramStore store{main, queue};

    DiagramFixture() {
        store.renderer = [this](const std::string& key, double width) -> MarkdownDiagramStore::Result {
            std::shared_future<void> wait;
            bool fail = false;
            {
                std::lock_guard lock(mutex);
                calls.emplace_back(key, width);
                wait = gate;
                fail = failEverything;
            }
            // The wait comes after the lock is released, or callCount() would block until the gate
            // opens. A default future has no state and must not be waited on, hence the valid()
            // test.
            if (wait.valid()) wait.wait();
            // A string as the result means failure; a Layout means success.
            if (fail || key.rfind("fail", 0) == 0) return std::string("Parse error (line 3)");
            auto drawing = std::make_shared<ZezuDrawing>();
            const double w = key.rfind("narrow", 0) == 0 ? 300 : 900;
            drawing->width = w;
            drawing->height = 300;
            drawing->viewBox = {0, 0, w, 300};
            // The height records the width asked for: 600 gives 300.6 and 800 gives 300.8, so a
            // test can tell which layout the store holds. The random id marks each layout as new.
            return MarkdownDiagramStore::Layout{platform::Uuid::random(), drawing, {w, 300 + width / 1000}};
        };
        // An empty key reports a change of width rather than of one diagram.
        store.onChange = [this](const std::optional<std::string>& key) { changes.push_back(key); };
    }

    std::size_t callCount() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // The order matters: first the serial queue finishes the layouts already queued, then the main
    // queue handles what they delivered. The clock does not move, so a relayout that is still
    // waiting stays waiting.
    void settle() {
        queue->sync([] {});
        testing::settleMainQueue(main);
    }
};

TEST(MarkdownDiagramStore, KeysDropTrailingLineBreaksAndInfoStringsNameTheLanguage) {
    struct Case {
        std::string source, key;
    };
    // Unicode line and next-line breaks, vertical tabs and form feeds count as line breaks, while
    // the space before them stays. The last case shares its first two bytes with the line
    // separator, so trimming byte by byte would damage it.
    for (const Case& c : {Case{"graph TD\n", "graph TD"}, Case{"graph TD\r\n\n", "graph TD"},
                          Case{"a\n b \xE2\x80\xA8\xC2\x85\v\f", "a\n b "}, Case{"a", "a"}, Case{"\n\n", ""},
                          Case{"a\xE2\x80\xAA", "a\xE2\x80\xAA"}}) {
        EXPECT_EQ(MarkdownDiagramStore::key(c.source), c.key) << c.source;
    }
    // Case and outer spaces are ignored, but the rest must match as a whole.
    EXPECT_TRUE(MarkdownDiagramStore::isDiagramLanguage(" Mermaid "));
    EXPECT_TRUE(MarkdownDiagramStore::isDiagramLanguage("mermaid"));
    EXPECT_FALSE(MarkdownDiagramStore::isDiagramLanguage("mermaid diagram"));
    EXPECT_FALSE(MarkdownDiagramStore::isDiagramLanguage(std::nullopt));
    EXPECT_FALSE(MarkdownDiagramStore::isDiagramLanguage(""));
}

TEST(MarkdownDiagramStore, NothingIsLaidOutBeforeTheFirstWidthAndWideDiagramsAreScaledDown) {
    DiagramFixture f;
    // The lookup has no size to give yet, but it leaves an entry behind that is laid out when the
    // first width arrives.
    EXPECT_EQ(f.store.drawnSize("graph\n"), std::nullopt);
    EXPECT_EQ(f.store.drawnSize("narrow"), std::nullopt);
    f.settle();
    EXPECT_EQ(f.callCount(), 0u);
    EXPECT_FALSE(f.store.measured());
    f.store.setAvailableWidth(600);
    EXPECT_TRUE(f.store.measured());
    // Both layouts are counted as soon as the width is set, before their results are collected.
    EXPECT_EQ(f.store.layoutCount(), 2);
    f.settle();
    ASSERT_EQ(f.callCount(), 2u);
    EXPECT_EQ(f.changes.size(), 2u);               // one per diagram; the width equalled the default
    const auto wide = f.store.drawnSize("graph");  // the same entry as "graph\n"
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->width, 600);
    EXPECT_NEAR(wide->height, 200.4, 1e-9);  // two thirds of 300.6
    // At 300 it already fits into 600 and is not enlarged.
    EXPECT_EQ(f.store.drawnSize("narrow\r\n")->width, 300);
    EXPECT_EQ(f.store.entryCount(), 2u);
}

TEST(MarkdownDiagramStore, WidthChangesReportAtOnceAndRelayOutOnceAfterTheLastOne) {
    DiagramFixture f;
    f.store.setAvailableWidth(600);
    f.store.drawnSize("graph");
    f.settle();
    f.changes.clear();
    f.store.setAvailableWidth(600.4);  // half a point or less: nothing
    EXPECT_TRUE(f.changes.empty());
    f.store.setAvailableWidth(700);
    // The relayout waits 200 ms from the latest change. With 700 set at 0 ms and 650 at 150 ms,
    // nothing runs at 300 ms and the relayout comes at 350 ms.
    f.clock->advance(150ms);
    f.main.runDue();
    f.store.setAvailableWidth(650);
    // One report for each change of width, without waiting for the relayout.
    EXPECT_EQ(f.changes, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    f.clock->advance(150ms);  // the first change's relayout would have run by now
    f.main.runDue();
    f.settle();
    EXPECT_EQ(f.callCount(), 1u);
    f.clock->advance(50ms);
    f.main.runDue();
    f.settle();
    ASSERT_EQ(f.callCount(), 2u);
    // The width of 700 never reached the renderer, because it was replaced while waiting.
    EXPECT_EQ(f.calls[1].second, 650);
    EXPECT_EQ(f.changes.back(), "graph");
    EXPECT_DOUBLE_EQ(f.store.drawnSize("graph")->width, 650);
}

TEST(MarkdownDiagramStore, OnlyTheNewestLayoutCountsAndAFailedRelayoutKeepsTheDrawing) {
    DiagramFixture f;
    f.store.setAvailableWidth(600);
    f.store.drawnSize("graph");
    f.settle();
    const auto first = f.store.layout("graph");
    ASSERT_TRUE(first);
    std::promise<void> release;
    {
        std::lock_guard lock(f.mutex);
        // A shared future, because both relayouts wait on the same promise. The first holds up the
        // serial queue and the second lines up behind it, so neither can finish before the
        // release.
        f.gate = release.get_future().share();
    }
    for (double width : {700.0, 800.0}) {  // two relayouts in flight at once
        f.store.setAvailableWidth(width);
        f.clock->advance(200ms);
        f.main.runDue();
    }
    // Drops the two reports of the width changes, so that only finished layouts are counted below.
    f.changes.clear();
    release.set_value();
    f.settle();
    ASSERT_EQ(f.callCount(), 3u);
    EXPECT_EQ(f.changes.size(), 1u);  // the 700-point result came late and was dropped
    // 300.8 is the mark of the layout for 800.
    EXPECT_NEAR(f.store.layout("graph")->size.height, 300.8, 1e-9);
    EXPECT_NE(f.store.layout("graph")->id, first->id);

    {
        std::lock_guard lock(f.mutex);
        f.gate = {};
        f.failEverything = true;
    }
    f.changes.clear();
    f.store.setAvailableWidth(500);
    f.clock->advance(200ms);
    f.main.runDue();
    f.settle();
    EXPECT_EQ(f.callCount(), 4u);
    EXPECT_EQ(f.changes.size(), 1u);  // the width change only
    // The fourth call did fail, but with a drawing to show the store records no failure. The
    // height is still that of 800, not the 300.5 that a layout for 500 would have.
    EXPECT_EQ(f.store.failure("graph"), std::nullopt);
    EXPECT_NEAR(f.store.layout("graph")->size.height, 300.8, 1e-9);
}

TEST(MarkdownDiagramStore, FailuresStayAndAreNotRetried) {
    DiagramFixture f;
    f.store.setAvailableWidth(640);
    EXPECT_EQ(f.store.drawnSize("fail here"), std::nullopt);
    f.settle();
    // The trailing line break is dropped from the key here too, so this finds the same entry.
    EXPECT_EQ(f.store.failure("fail here\n"), "Parse error (line 3)");
    EXPECT_EQ(f.store.layout("fail here"), std::nullopt);
    EXPECT_EQ(f.changes, (std::vector<std::optional<std::string>>{"fail here"}));
    // Another lookup, a new width and a second of waiting could each start a layout; the single
    // call at the end shows that none did.
    f.store.drawnSize("fail here");
    f.store.setAvailableWidth(900);  // relayouts leave failed entries alone
    f.clock->advance(1s);
    f.main.runDue();
    f.settle();
    EXPECT_EQ(f.callCount(), 1u);
}

TEST(MarkdownDiagramStore, The65thDiagramEvictsTheOneUsedLongestAgo) {
    DiagramFixture f;
    f.store.renderer = nullptr;  // entries only; diagrams stay source
    for (int i = 0; i < 64; ++i) f.store.drawnSize(std::to_string(i));
    // This lookup makes 0 the most recently used, which leaves 1 as the oldest when the next entry
    // needs room.
    f.store.drawnSize("0");
    f.store.drawnSize("new");
    EXPECT_EQ(f.store.entryCount(), 64u);
    EXPECT_TRUE(f.store.contains("0"));
    EXPECT_FALSE(f.store.contains("1"));
    EXPECT_TRUE(f.store.contains("new"));
    EXPECT_EQ(f.store.layoutCount(), 0);
}

TEST(MarkdownDiagramStore, ThemesMixTextOverTheSurface) {
    for (bool dark : {false, true}) {
        const auto palette = MarkdownDiagramStore::Palette::resolve(dark);
        const ZezuTheme theme = MarkdownDiagramStore::theme(dark);
        ASSERT_EQ(theme.paints.size(), 8u);
        // at() throws for a name the theme lacks, so a renamed paint fails here and does not pass
        // unnoticed.
        const auto colour = [&](const char* name) { return *theme.paints.at(name).resolve(theme); };
        EXPECT_EQ(colour("zezu-bg"), (ui::Color{palette.surface.r, palette.surface.g, palette.surface.b, 1}));
        // The share of the text colour mixed into the surface. With a surface of 1 and a text of
        // 0, the light border would be 1 - 0.28 = 0.72.
        const double f = dark ? 0.32 : 0.28;
        EXPECT_NEAR(colour("zezu-border").red, palette.surface.r + f * (palette.text.r - palette.surface.r), 1e-12);
        EXPECT_EQ(colour("zezu-fg").alpha, 1);
        // Text is the label colour laid over the surface: dark on light, light on dark.
        EXPECT_EQ(palette.text.r < palette.surface.r, !dark);
    }
    EXPECT_NE(MarkdownDiagramStore::Palette::resolve(true).surface,
              MarkdownDiagramStore::Palette::resolve(false).surface);
}

TEST(MarkdownDiagramStore, DiagramParagraphsListEachParagraphOnceInTheOrderFound) {
    // Paragraphs: 0 "intro\n", 6 "```mermaid\n", 17 "graph\n", 23 "```\n", 27 "```Mermaid \n", 39 "x\n".
    ui::TextStorage storage(u"intro\n```mermaid\ngraph\n```\n```Mermaid \nx\n```python\ny\n");
    using namespace MarkdownAttributeKeys;
    storage.addAttribute(markdownDiagram(), std::string("graph"), {17, 3});
    storage.addAttribute(markdownDiagram(), std::string("graph"), {20, 2});  // the same paragraph again
    storage.addAttribute(markdownCodeBlock(), std::string("mermaid"), {6, 21});
    storage.addAttribute(markdownCodeBlock(), std::string(" Mermaid "), {39, 1});
    storage.addAttribute(markdownCodeBlock(), std::string("python"), {41, 12});
    storage.addAttribute(markdownDiagram(), 7, {0, 2});  // not text: ignored
    const auto paragraphs = MarkdownDiagramStore::diagramParagraphs(storage);
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (const auto& p : paragraphs) found.emplace_back(p.location, p.length);
    // Diagram attributes come first, then code blocks, so 17 precedes 6. The marks at 17 and 20
    // both widen to the same paragraph and count once. The block at 6 spans three paragraphs but
    // stays one range, and {39, 1} grows to take in its line break.
    EXPECT_EQ(found, (std::vector<std::pair<std::int64_t, std::int64_t>>{{17, 6}, {6, 21}, {39, 2}}));
}

TEST(MarkdownDiagramStore, PDFsHaveAMarginOnAPageOfTheirOwnInAPrivateFolder) {
    if (!QCoreApplication::instance()) {
        // A platform already chosen in the environment is left alone; otherwise the test runs
        // without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static char name[] = "TovuMarkdownEditorTests";
        static char* arguments[] = {name, nullptr};
        // QApplication keeps references to the count and the arguments, so they must live as long
        // as it does.
        static int count = 1;
        new QApplication(count, arguments);  // kept for the process: Qt cannot tear down a static one
    }
    testing::TemporaryDirectory runtime;
    // The export folder is made under this directory, so the test points it at a temporary one.
    testing::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", runtime.path().string()}});
    auto drawing = std::make_shared<ZezuDrawing>(ZezuDrawing::parse(
        R"svg(<svg width="200" height="100"><rect width="200" height="100" fill="var(--zezu-accent, red)"/></svg>)svg",
        {}, ZezuFontCache::shared()));
    const MarkdownDiagramStore::Layout layout{platform::Uuid::random(), drawing, {200, 100}};
    const auto file = MarkdownDiagramStore::pdf(layout, true);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "Diagram.pdf");
    EXPECT_EQ(file->parent_path().parent_path(), runtime.path() / "Tovu Diagrams");
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    // The mask removes the file type bits. Only the owner may read and write the file, and only
    // the owner may enter its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto document = platform::PdfDocument::open(*file);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 1);
    const auto page = document->cropBox(0);
    ASSERT_TRUE(page);
    // A margin of 24 on each side: 200 + 48 = 248 and 100 + 48 = 148.
    EXPECT_NEAR(page->width, 248, 0.5);
    EXPECT_NEAR(page->height, 148, 0.5);
    // The page drawn back: the margin in the dark background, the diagram in the dark accent.
    const auto pixels = document->renderPage(0, 248, 148);
    ASSERT_TRUE(pixels);
    const ZezuTheme theme = MarkdownDiagramStore::theme(true);
    // The page is rendered at one pixel per unit, so the coordinates are page units. A difference
    // of 3 out of 255 allows for rounding in the colours.
    const auto expect = [&](int x, int y, const char* name) {
        const ui::Color c = *theme.paints.at(name).resolve(theme);
        const std::uint8_t* p = pixels->pixel(x, y);
        EXPECT_NEAR(p[0], c.red * 255, 3) << name;
        EXPECT_NEAR(p[1], c.green * 255, 3) << name;
        EXPECT_NEAR(p[2], c.blue * 255, 3) << name;
    };
    // The diagram covers 24 to 224 across and 24 to 124 down: two points lie in the margin, one at
    // the centre and one just inside the corner. Finding the accent there shows that the theme's
    // colour was used and not the red fallback.
    expect(10, 10, "zezu-bg");
    expect(124, 74, "zezu-accent");
    expect(30, 30, "zezu-accent");
    expect(20, 74, "zezu-bg");
    // Each export is a folder of its own.
    EXPECT_NE(MarkdownDiagramStore::pdf(layout, false)->parent_path(), file->parent_path());
}

}  // namespace
}  // namespace tovu
