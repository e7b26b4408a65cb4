#include "EditorHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovu {
namespace {

using platform::Utf16Range;
using testing::Editor;

// A heading is styled once its font is larger than the body's.
bool styledAt(const Editor& e, std::int64_t headingLocation) {
    const auto value = e.view->textStorage().attribute(ui::AttributeKey::font(), headingLocation + 3);
    const auto* font = value ? value->get<ui::Font>() : nullptr;
    return font && font->pointSize() > 16;
}

std::u16string longNote(std::vector<std::int64_t>& headings) {
    std::u16string note;
    while (note.size() < 50000) {
        headings.push_back(static_cast<std::int64_t>(note.size()));
        note += u"# Heading\n";
        for (int i = 0; i < 5; ++i) note += u"Body text of a paragraph that runs on for a while here.\n";
    }
    return note.substr(0, 50000);
}

TEST(ProgressiveStyling, ALongNoteStylesInStepsOfOneTurnEach) {
    std::vector<std::int64_t> headings;
    Editor e(longNote(headings));
    auto paragraphEndAfter = [&](std::int64_t offset) {
        return e.view->textStorage().paragraphRange({offset, 0}).end();
    };
    auto styledThrough = [&] {
        std::int64_t last = -1;
        for (auto h : headings)
            if (h + 5 < e.view->textStorage().length() && styledAt(e, h)) last = h;
        return last;
    };
    e.coordinator->applyFullStyling();
    EXPECT_EQ(e.coordinator->progressiveStyledThrough(), paragraphEndAfter(12000 - 1));
    EXPECT_LT(styledThrough(), 12000);
    EXPECT_GT(styledThrough(), 11000);

    // Typing before the mark moves it; the queued step goes on from there.
    const std::int64_t mark = e.coordinator->progressiveStyledThrough();
    e.view->setSelectedRange({20, 0});
    e.view->insertText(u"0123456789");
    EXPECT_EQ(e.coordinator->progressiveStyledThrough(), mark + 10);
    for (auto& h : headings)
        if (h > 20) h += 10;

    e.queue.runDue();
    const std::int64_t second = e.coordinator->progressiveStyledThrough();
    EXPECT_EQ(second, paragraphEndAfter(mark + 10 + NativeMarkdownTextViewCoordinator::progressiveStylingStep - 1));
    EXPECT_NEAR(static_cast<double>(second), 36000, 200);
    EXPECT_GT(styledThrough(), 35000);
    EXPECT_LT(styledThrough(), second);

    // An input method's composition holds the steps; its commit lets them go on.
    e.view->setSelectedRange({0, 0});
    e.view->setMarkedText(u"ka", {2, 0});
    e.queue.runDue();
    EXPECT_EQ(e.coordinator->progressiveStyledThrough(), second + 2);
    for (auto& h : headings) h += 1;  // the commit below is one unit
    e.view->insertText(u"\u304B");
    e.queue.runDue();
    EXPECT_EQ(e.coordinator->progressiveStyledThrough(), e.view->textStorage().length());
    EXPECT_TRUE(styledAt(e, headings[headings.size() - 2])) << "a heading near the end";
    e.queue.runDue();
    EXPECT_EQ(e.queue.runDue(), 0u) << "no step after the end";

    // A new full styling abandons the steps of the old one.
    e.coordinator->applyFullStyling();
    e.coordinator->applyFullStyling();
    EXPECT_EQ(e.queue.runDue(), 2u) << "both queued, one of them stops at once";
}

// Each step is sized from the pace of the one before it, so that a key never waits behind more
// than a few milliseconds of styling, however slow the note or the machine.
TEST(ProgressiveStyling, AStepCoversWhatTheLastOnesPaceFitsInTheBudget) {
    std::vector<std::int64_t> headings;
    Editor e(longNote(headings) + longNote(headings) + longNote(headings));
    const auto budget = NativeMarkdownTextViewCoordinator::progressiveStepBudget;
    const struct {
        platform::Clock::Duration took;
        double nextLength;
    } cases[] = {
        {budget * 4, 24000.0 / 4},                  // a full step four times too slow
        {budget, 24000.0 / 4},                      // on budget: as long again
        {budget / 2, 24000.0 / 2},                  // twice as fast: twice as long
        {std::chrono::seconds(1), 1000},            // never shorter than the shortest step
        {platform::Clock::Duration::zero(), 24000}  // never longer than the longest
    };
    e.coordinator->applyFullStyling();
    std::vector<std::int64_t> steps;
    platform::Clock::Duration took{};
    e.coordinator->onStyled = [&](std::int64_t length) {
        steps.push_back(length);
        e.clock->advance(took);
    };
    for (const auto& c : cases) {
        took = c.took;
        e.queue.runDue();
    }
    took = {};
    e.queue.runDue();
    ASSERT_EQ(steps.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(static_cast<double>(steps[i + 1]), cases[i].nextLength, 100) << "after step " << i;
}

TEST(ProgressiveStyling, AChangeRestylesItsParagraphOnTheNextTurn) {
    Editor e(u"plain line\nother line\n");
    e.coordinator->applyFullStyling();
    e.queue.runDue();
    e.view->setSelectedRange({0, 0});
    e.view->insertText(u"# ");
    e.queue.runDue();
    EXPECT_TRUE(styledAt(e, 0));

    // Nothing is restyled under a composition; the commit's restyle covers it.
    e.view->setSelectedRange({e.view->textStorage().paragraphRange({0, 0}).end(), 0});
    e.view->setMarkedText(u"#", {1, 0});
    e.view->setMarkedText(u"# ", {2, 0});
    e.queue.runDue();
    const std::int64_t second = e.view->textStorage().paragraphRange({0, 0}).end();
    EXPECT_FALSE(styledAt(e, second));
    e.view->insertText(u"# ");
    e.queue.runDue();
    EXPECT_TRUE(styledAt(e, second));
}

// A change is styled once, on the turn after it, with the caret where the change leaves it. The
// caret moving to another paragraph restyles the one it left and the one it entered, old first;
// a paragraph the caret left outside what changed folds at once.
TEST(ProgressiveStyling, AChangeIsStyledOnceATurnAndACaretMoveRestylesTheParagraphsItLeftAndEntered) {
    const std::u16string note = u"# Title **bold**\nplain line\nthird *em* line\n";
    const struct {
        const char* what;
        std::int64_t caret;
        std::function<void(Editor&)> act;
        std::vector<std::int64_t> atOnce, nextTurn;
    } cases[] = {
        {"a key inside a token", 11, [](Editor& e) { e.type(u"k"); }, {}, {18}},
        {"two keys in one turn", 3, [](Editor& e) { e.type(u"ab"); }, {}, {19}},
        {"a line break ending a heading", 16, [](Editor& e) { e.view->insertText(u"\n"); }, {}, {18}},
        {"a paste across lines", 20, [](Editor& e) { e.view->insertText(u"one\n# two **x**\n"); }, {}, {27}},
        {"the caret alone, to another paragraph",
         3,
         [](Editor& e) {
             e.view->setSelectedRange({30, 0});
         },
         {17, 16},
         {}},
        {"a change away from the caret",
         3,
         [](Editor& e) {
             e.view->insertText(u"x", {20, 0});
         },
         {17},
         {12}},
    };
    for (const auto& c : cases) {
        Editor e(note);
        e.view->setSelectedRange({c.caret, 0});
        e.queue.runDue();
        e.coordinator->restyle({0, e.view->textStorage().length()});
        std::vector<std::int64_t> styled;
        e.coordinator->onStyled = [&styled](std::int64_t length) { styled.push_back(length); };
        c.act(e);
        EXPECT_EQ(styled, c.atOnce) << c.what;
        styled.clear();
        e.queue.runDue();
        EXPECT_EQ(styled, c.nextTurn) << c.what;
        e.coordinator->onStyled = nullptr;
        // What styling every paragraph again with the caret at the same place gives.
        const ui::AttributedString styledByTheTurn = e.view->textStorage().attributedString();
        e.coordinator->restyle({0, e.view->textStorage().length()});
        EXPECT_TRUE(styledByTheTurn == e.view->textStorage().attributedString()) << c.what;
    }
}

}  // namespace
}  // namespace tovu
