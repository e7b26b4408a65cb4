/*
 * Searches and replaces text through a finder bound to a live text view, checking what each action
 * leaves in the view's text, selection and undo stack. The finder keeps the query and options,
 * while the view holds the current match as its selection, so each step depends on where the
 * previous one left that selection. The fixture supplies a hosted view with an undo manager that
 * the tests can also reach directly.
 */
#include "TovuUI/TextView/TextFinder.h"

#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

struct TextFinderFixture {
    ViewHost host;
    TextView* view;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    explicit TextFinderFixture(const std::u16string& text) {
        auto made = std::make_unique<TextView>(Rect{0, 0, 300, 200});
        // The raw pointer stays usable after the move below, because moving the unique_ptr hands
        // over ownership without moving the view itself.
        view = made.get();
        Attributes typing;
        typing.set(AttributeKey::font(), Font::system(10, FontWeight::regular, false, std::make_shared<TestFont>()));
        view->setTypingAttributes(typing);
        view->setUndoManager(undo);
        view->setString(text);
        host.setRootView(std::move(made));
    }
};

TEST(TextFinder, FindsNextAndPreviousWrappingAndIgnoringCase) {
    // The accent written as a separate mark makes the first two words five units long and the last
    // one four. With six units between words, the matches start at 0, 11 and 22.
    TextFinderFixture f(u"Cafe\u0301 one, cafe\u0301 two, CAF\u00C9 three");
    TextFinder finder(*f.view);
    finder.findString = u"caf\u00E9";
    ASSERT_EQ(finder.matches().size(), 3u) << "canonically equal and ignoring case";
    struct Step {
        TextFinder::Action action;
        std::int64_t location;
    };
    const Step steps[] = {{TextFinder::Action::nextMatch, 0},      {TextFinder::Action::nextMatch, 11},
                          {TextFinder::Action::nextMatch, 22},     {TextFinder::Action::nextMatch, 0},
                          {TextFinder::Action::previousMatch, 22}, {TextFinder::Action::previousMatch, 11}};
    for (const auto& step : steps) {
        EXPECT_TRUE(finder.performAction(step.action));
        EXPECT_EQ(f.view->selectedRange().location, step.location);
    }
    finder.ignoresCase = false;
    EXPECT_EQ(finder.matches().size(), 1u) << "only the lower-case one, written decomposed";
    finder.findString = u"zzz";
    EXPECT_FALSE(finder.performAction(TextFinder::Action::nextMatch));
    finder.findString.clear();
    EXPECT_TRUE(finder.matches().empty());
}

TEST(TextFinder, ReplacesTheSelectedMatchAndAllMatchesAsOneStep) {
    TextFinderFixture f(u"a cat, a cat, a dog");
    TextFinder finder(*f.view);
    finder.findString = u"cat";
    finder.replaceString = u"lion";
    EXPECT_FALSE(finder.performAction(TextFinder::Action::replace)) << "the selection is no match";
    finder.performAction(TextFinder::Action::nextMatch);
    EXPECT_TRUE(finder.performAction(TextFinder::Action::replaceAndFind));
    EXPECT_EQ(f.view->string(), u"a lion, a cat, a dog");
    // The longer replacement moves the second "cat" from 9 to 10.
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{10, 3})) << "on to the next match";
    // The query also matches inside words, so the "a" of "cat" is replaced too, four matches in
    // all.
    finder.findString = u"a";
    finder.replaceString = u"the";
    EXPECT_TRUE(finder.performAction(TextFinder::Action::replaceAll));
    EXPECT_EQ(f.view->string(), u"the lion, the cthet, the dog");
    f.undo->undo();
    EXPECT_EQ(f.view->string(), u"a lion, a cat, a dog") << "one undo step";

    f.view->setEditable(false);
    EXPECT_FALSE(finder.performAction(TextFinder::Action::replaceAll));

    int told = 0;
    finder.onInterfaceChange = [&] { ++told; };
    finder.performAction(TextFinder::Action::showReplaceInterface);
    EXPECT_TRUE(finder.isReplaceInterfaceVisible());
    finder.performAction(TextFinder::Action::hideFindInterface);
    EXPECT_FALSE(finder.isFindInterfaceVisible());
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace tovu::ui
