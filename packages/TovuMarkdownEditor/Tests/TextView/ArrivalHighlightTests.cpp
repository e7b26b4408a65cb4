/*
 * Plays the arrival highlight against a hand-driven clock and queue, so that its fades and retries
 * can be checked without waiting. The band is looked up among the view's subviews, and its absence
 * there means that nothing is shown.
 */
#include "EditorHarness.h"

#include "TovuMarkdownEditor/TextView/MarkdownArrivalHighlight.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovu {
namespace {

using platform::Utf16Range;

// The pointer is borrowed from the view, so look it up again once time has passed, as the band may
// have been removed.
MarkdownArrivalHighlight::Band* bandOf(const testing::Editor& e) {
    for (const auto& sub : e.view->subviews())
        if (auto* band = dynamic_cast<MarkdownArrivalHighlight::Band*>(sub.get())) return band;
    return nullptr;
}

void advance(testing::Editor& e, double seconds) {
    // Frame by frame, as the main queue would run.
    for (int ms = 0; ms < static_cast<int>(seconds * 1000); ms += 8) {
        e.clock->advance(std::chrono::milliseconds(8));
        e.queue.runDue();
    }
}

TEST(ArrivalHighlight, ABandFadesInHoldsAndFadesOutWithoutTakingClicks) {
    testing::Editor e(u"first line\nsecond line\nthird\n");
    e.session->highlight({11, 1000});  // past the end: cut there
    auto* band = bandOf(e);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->alpha(), 0);
    EXPECT_LT(band->frame().x(), 0.001) << "from the container's origin less 6";
    EXPECT_GT(band->frame().width(), 300);

    advance(e, 0.1);
    EXPECT_GT(band->alpha(), 0);
    EXPECT_LT(band->alpha(), 1);
    advance(e, 0.15);
    EXPECT_EQ(band->alpha(), 1);
    advance(e, 0.9);
    EXPECT_EQ(band->alpha(), 1) << "held for a second";

    // A click on the band reaches the text under it.
    ui::MouseEvent click;
    click.location = e.view->convertToRoot({band->frame().x() + 50, band->frame().y() + band->frame().height() / 2});
    e.host.dispatchMouse(click);
    click.type = ui::MouseEvent::Type::up;
    e.host.dispatchMouse(click);
    EXPECT_GE(e.view->selectedRange().location, 11);

    advance(e, 0.4);
    ASSERT_EQ(bandOf(e), band);
    EXPECT_LT(band->alpha(), 1);
    // The steps add up to about 2.86 seconds by now, well past the end of the fade.
    advance(e, 1.3);
    EXPECT_EQ(bandOf(e), nullptr) << "gone after about 2.6 seconds";

    e.session->highlight({e.view->textStorage().length(), 0});
    EXPECT_EQ(bandOf(e), nullptr) << "a range at the end shows nothing";
}

TEST(ArrivalHighlight, AFoldedTableWithoutItsGridIsRetriedFiveTimes) {
    testing::Editor e(u"intro\n\n| a |\n|---|\n| 1 |\n");
    const std::int64_t table = static_cast<std::int64_t>(e.view->string().find(u'\u2003'));
    e.session->highlight({table, 2});
    int retries = 0;
    for (int turn = 0; turn < 10; ++turn) {
        e.clock->advance(std::chrono::milliseconds(150));
        // The sum counts what the queue ran in all ten turns, so 5 also shows that the retries
        // stop.
        retries += static_cast<int>(e.queue.runDue());
    }
    EXPECT_EQ(retries, 5);
    EXPECT_EQ(bandOf(e), nullptr);
}

}  // namespace
}  // namespace tovu
