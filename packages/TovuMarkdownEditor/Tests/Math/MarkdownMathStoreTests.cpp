/*
 * Checks the store that hands out rendered formulas. Asking for an unknown formula returns nothing
 * and starts a render on a serial queue; the result comes back through the main queue, and the
 * keys that arrived are reported together a little later. A manual clock makes the timing exact,
 * as time passes only when a test advances it. The last two tests need no render: they cover the
 * colour of the foreground token and the search for the paragraphs to refresh.
 */
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;

ZezuDrawing square() {
    ZezuDrawing drawing;
    drawing.width = drawing.height = 500;
    drawing.viewBox = {0, -400, 500, 500};
    return drawing;
}

// A store on a manual clock whose renderer answers at once: "bad" TeX fails, the rest renders.
struct MathFixture {
    // The order of the members matters: the main queue takes the clock and the store takes both
    // queues, and the store, declared last, is destroyed first.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main{clock};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.math");
    // Atomic because the renderer counts on the thread of the serial queue while the tests read on
    // their own.
    std::atomic<int> calls{0};
    std::vector<std::set<std::string>> reports;
    MarkdownMathStore store{main, queue};

    MathFixture() {
        store.renderer = [this](const std::string& tex, bool display) -> MarkdownMathStore::Result {
            ++calls;
            // True for TeX that begins with \"bad\", not for TeX that merely contains it.
            if (tex.rfind("bad", 0) == 0) return std::string("Undefined control sequence \\bad");
            // The two x-heights let a test tell which variant it was given.
            return std::make_shared<const MarkdownMathRendering>(square(), display ? 0.5 : 0.442);
        };
        store.onChange = [this](const std::set<std::string>& keys) { reports.push_back(keys); };
    }

    // Runs until every render started has come back to the main thread.
    void settle() {
        // The queue is serial, so an empty block that has run means every render queued before it
        // has finished. Only then are the results waiting on the main queue. The clock stays where
        // it is, so reports are still held back.
        queue->sync([] {});
        testing::settleMainQueue(main);
    }
};

TEST(MarkdownMathStore, InlineAndDisplayedAreTwoEntriesAndFailuresAreNotRetried) {
    MathFixture f;
    // A displayed formula has the byte 1 before its TeX; an inline one is keyed by the TeX alone.
    EXPECT_EQ(MarkdownMathStore::key("x^2", true), "\x01x^2");
    EXPECT_EQ(f.store.rendering("x^2", false), nullptr);
    EXPECT_EQ(f.store.rendering("x^2", true), nullptr);
    EXPECT_EQ(f.store.rendering("bad", false), nullptr);
    EXPECT_EQ(f.store.renderCount(), 3);
    f.settle();
    const auto inlined = f.store.rendering("x^2", false);
    const auto displayed = f.store.rendering("x^2", true);
    ASSERT_NE(inlined, nullptr);
    ASSERT_NE(displayed, nullptr);
    EXPECT_NE(inlined, displayed);
    EXPECT_DOUBLE_EQ(displayed->xHeight(), 0.5);
    EXPECT_EQ(f.store.failure("bad", false), "Undefined control sequence \\bad");
    // Only the inline variant was asked for, so the displayed one has no failure to tell.
    EXPECT_EQ(f.store.failure("bad", true), std::nullopt);
    EXPECT_EQ(f.store.failure("x^2", false), std::nullopt);
    // Asking for failures creates nothing; using a failed formula again renders nothing.
    EXPECT_FALSE(
        f.store.contains("\x01"
                         "bad"));
    EXPECT_EQ(f.store.touch("bad").state, MarkdownMathStore::Entry::State::failed);
    f.settle();
    EXPECT_EQ(f.calls.load(), 3);
    EXPECT_EQ(f.store.renderCount(), 3);
}

TEST(MarkdownMathStore, ArrivalsWithinFiftyMillisecondsAreReportedOnce) {
    MathFixture f;
    for (int i = 0; i < 10; ++i) f.store.touch("a" + std::to_string(i));
    f.settle();
    EXPECT_TRUE(f.reports.empty());  // the batch waits for its 0.05 s
    // No time has passed since the results arrived, so the batch is due at 50 ms: 49 ms is too
    // early and one more is enough.
    f.clock->advance(49ms);
    f.main.runDue();
    EXPECT_TRUE(f.reports.empty());
    f.clock->advance(1ms);
    f.main.runDue();
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].size(), 10u);
    // A later arrival starts a batch of its own.
    f.store.touch("later");
    f.settle();
    f.clock->advance(50ms);
    f.main.runDue();
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.reports[1], (std::set<std::string>{"later"}));
}

TEST(MarkdownMathStore, OverflowCutsTheLeastRecentlyUsedTo768) {
    MathFixture f;
    // Without a renderer an entry is made but no result ever comes, so the counts depend on the
    // touches alone.
    f.store.renderer = nullptr;  // entries only
    for (int i = 0; i < 1024; ++i) f.store.touch(std::to_string(i));
    f.store.touch("0");  // the oldest used again
    EXPECT_EQ(f.store.entryCount(), 1024u);
    f.store.touch("new");
    // 1,024 entries fit; the next one triggers the cut. Of 1,025 entries 257 go, the least
    // recently used first. As \"0\" was just touched, those are \"1\" to \"257\", and \"258\" is
    // the oldest one left.
    EXPECT_EQ(f.store.entryCount(), 768u);
    EXPECT_TRUE(f.store.contains("0"));
    EXPECT_TRUE(f.store.contains("new"));
    EXPECT_FALSE(f.store.contains("1"));
    EXPECT_FALSE(f.store.contains("257"));
    EXPECT_TRUE(f.store.contains("258"));
    EXPECT_EQ(f.store.renderCount(), 0);  // without a renderer formulas stay source
    // \"5\" was cut, so this makes a new entry, which counts as rendering although nothing renders
    // it.
    EXPECT_EQ(f.store.touch("5").state, MarkdownMathStore::Entry::State::rendering);
}

TEST(MarkdownMathStore, ResultsForEvictedEntriesOrAGoneStoreAreDropped) {
    auto clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main(clock);
    auto queue = std::make_shared<platform::SerialQueue>("test.math");
    std::vector<std::set<std::string>> reports;
    {
        MarkdownMathStore store(main, queue);
        store.renderer = [](const std::string&, bool) -> MarkdownMathStore::Result { return std::string("no"); };
        store.onChange = [&](const std::set<std::string>& keys) { reports.push_back(keys); };
        store.touch("x");
        // Lets the render finish while the store is alive, so its result is already on the way to
        // the main queue when the block ends and the store goes.
        queue->sync([] {});
    }
    testing::settleMainQueue(main);
    // Far longer than the 50 ms of a batch, so a report that was merely late would show.
    clock->advance(1s);
    main.runDue();
    EXPECT_TRUE(reports.empty());
}

TEST(MarkdownMathStore, TheThemeDrawsTokensInTheGivenColour) {
    const ZezuTheme theme = MarkdownMathRendering::theme(ui::Color{0.2, 0.4, 0.6, 0.8});
    const ZezuPaint foreground = ZezuPaint::token("zezu-fg", ZezuPaint::rgba(0, 0, 0, 1));
    // The theme's colour replaces the token's own, opacity included. With an empty theme the token
    // falls back to its black.
    EXPECT_EQ(foreground.resolve(theme), (ui::Color{0.2, 0.4, 0.6, 0.8}));
    EXPECT_EQ(foreground.resolve(ZezuTheme{}), ui::Color::black());
}

TEST(MarkdownMathStore, MathParagraphsListParagraphsHoldingReportedFormulasOnce) {
    // The paragraphs begin at 0, 12, 18 and 24: the first has 12 units with its line break, and
    // the next two have 6 each.
    ui::TextStorage storage(u"$a$ $b$ $c$\nplain\n$$d$$\n$a$\n");
    const auto key = MarkdownAttributeKeys::markdownMathSource();
    storage.addAttribute(key, std::string("a"), {0, 3});
    storage.addAttribute(key, std::string("b"), {4, 3});
    storage.addAttribute(key, std::string("c"), {8, 3});
    // The literal is split because a hex escape takes in every hex digit after it: written
    // together, \\x01d would be a single character.
    storage.addAttribute(key,
                         std::string("\x01"
                                     "d"),
                         {18, 5});
    storage.addAttribute(key, std::string("a"), {24, 3});
    const auto listed = [&](const std::set<std::string>& keys) {
        std::vector<std::int64_t> starts;
        for (const auto& p : MarkdownMathStore::mathParagraphs(storage, keys)) starts.push_back(p.location);
        return starts;
    };
    // Three reported formulas in the first paragraph list it once, and the second \"a\" brings in
    // the paragraph at 24.
    EXPECT_EQ(listed({"a", "b", "c"}), (std::vector<std::int64_t>{0, 24}));
    EXPECT_EQ(listed({"\x01"
                      "d"}),
              (std::vector<std::int64_t>{18}));
    // The formula d is there only as a displayed one, so its inline key finds nothing.
    EXPECT_EQ(listed({"d"}), (std::vector<std::int64_t>{}));
    EXPECT_EQ(listed({}), (std::vector<std::int64_t>{}));
}

}  // namespace
}  // namespace tovu
