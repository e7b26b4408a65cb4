/*
 * Checks how a rich link is inserted into text as a block of its own, and how a place search fills
 * and resolves its completions. The search half swaps in a service whose calls block on a shared
 * permit count, so the test decides when an answer may arrive. A step sets a query or chooses a
 * row, checks the waiting state, grants a permit and drives the main queue until the result shows.
 */
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownPlaceSearch.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::Utf16Range;

// A selection is a location and a length. Line breaks are added only where the text lacks them:
// with the caret at 4 in "one\ntwo" one break is already there and one is added, at 5 in
// "one\n\ntwo" none is. A length of 3 at 4 in "one two three" replaces "two" and keeps both
// spaces. Selections out of range are clamped: {10, 5} acts at the end, {-4, -2} at the start.
TEST(MarkdownPlaceInsertionTests, theBlockStandsOnItsOwnLinesWhereverTheSelectionIs) {
    MarkdownRichLink link;
    link.url = "https://maps.apple.com/place?coordinate=1,2";
    link.title = "Home";
    const std::u16string block = toUTF16(link.markdown());
    struct Case {
        std::u16string text;
        Utf16Range selection;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"", {0, 0}, block + u"\n"},
        {u"one", {3, 0}, u"one\n\n" + block + u"\n"},
        {u"one\ntwo", {4, 0}, u"one\n\n" + block + u"\ntwo"},
        {u"one\n\ntwo", {5, 0}, u"one\n\n" + block + u"\ntwo"},
        {u"one\n\n\ntwo", {5, 0}, u"one\n\n" + block + u"\ntwo"},
        {u"one\n", {2, 0}, u"on\n\n" + block + u"\ne\n"},
        {u"one two three", {4, 3}, u"one \n\n" + block + u"\n three"},
        {u"one", {10, 5}, u"one\n\n" + block + u"\n"},
        {u"one", {-4, -2}, block + u"\none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toUTF8(c.text) + " @" + std::to_string(c.selection.location));
        const auto edit = MarkdownRichLink::editInserting(link, c.text, c.selection);
        EXPECT_EQ(edit.applied(c.text), c.expected);
        EXPECT_EQ(edit.selectedRange.length, 0);
        EXPECT_EQ(edit.selectedRange.location, edit.range.location + static_cast<int64_t>(edit.replacement.size()));
        // The caret sits right behind the replacement, so the replacement itself has to end in the
        // line break. With three breaks and the caret at 5, the old third break must therefore lie
        // inside the replaced range.
        EXPECT_EQ(c.expected.substr(0, static_cast<std::size_t>(edit.selectedRange.location)).back(), u'\n');
    }
}

// Completions and resolutions the test lets through one at a time.
class GatedServices final : public MarkdownPlaceServices {
public:
    // Blocks its caller until a permit is there, so the search has to call it off the main queue.
    std::vector<MarkdownSearchCompletion> completions(std::string_view query) override {
        std::unique_lock lock(mutex);
        // Logged before the wait, so a call still held at the gate is listed too.
        asked.emplace_back(query);
        opened.wait(lock, [&] { return open > 0; });
        --open;
        if (query == " ") return {};
        return {{std::string(query) + " Café", "Vienna"}, {std::string(query) + " Café", "Vienna"}, {"Other", ""}};
    }
    std::vector<MarkdownMapItem> search(const MarkdownSearchCompletion& completion) override {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open > 0; });
        --open;
        if (completion.title == "Other") return {};
        MarkdownMapItem item;
        item.name = completion.title;
        item.coordinate = {48.2, 16.37};
        item.fullAddress = completion.subtitle;
        item.pointOfInterestCategory = "cafe";
        return {item};
    }
    // Permits add up and either method can use one up, so the test grants one for each call it
    // expects.
    void let(int count = 1) {
        std::lock_guard lock(mutex);
        open += count;
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable opened;
    int open = 0;
    std::vector<std::string> asked;
};

TEST(MarkdownPlaceSearchTests, completionsFollowTheQueryAndRowsWaitWhileOneResolves) {
    auto services = std::make_shared<GatedServices>();
    // Hands back the services that were set before; the last line of the test puts them back.
    const auto earlier = MarkdownPlaceServices::replace(services);
    platform::MainQueue queue;
    {
        MarkdownPlaceSearch search(queue);
        int changes = 0;
        search.addObserver([&] { ++changes; });
        // With an empty query the argument alone decides between no section and the nearby one.
        EXPECT_EQ(search.section(false), MarkdownPlaceSearch::Section::none);
        EXPECT_EQ(search.section(true), MarkdownPlaceSearch::Section::nearby);

        // A single space is handed on but keeps the nearby section.
        search.setQuery(" ");
        EXPECT_EQ(search.section(true), MarkdownPlaceSearch::Section::nearby);
        services->let();
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return changes == 1; }));
        EXPECT_TRUE(search.completions().empty());

        search.setQuery("Central");
        EXPECT_EQ(search.section(true), MarkdownPlaceSearch::Section::results);
        services->let();
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return changes == 2; }));
        ASSERT_EQ(search.completions().size(), 3u);
        // Until the next answer, the earlier completions stay.
        search.setQuery("Centrall");
        testing::settleMainQueue(queue);
        EXPECT_EQ(search.completions().size(), 3u);
        services->let();
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return changes == 3; }));
        {
            // The log is written on the thread that asks for completions, so it is read under the
            // same lock.
            std::lock_guard lock(services->mutex);
            EXPECT_EQ(services->asked, (std::vector<std::string>{" ", "Central", "Centrall"}));
        }

        // Choosing a completion marks it (and its twin) as resolving and disables a second choice.
        std::vector<MarkdownPlaceCandidate> picked;
        const auto first = search.completions()[0];
        search.choose(first, [&](MarkdownPlaceCandidate c) { picked.push_back(std::move(c)); });
        // The key is title and subtitle joined with nothing between them.
        EXPECT_EQ(search.resolving(), "Centrall CaféVienna");
        EXPECT_EQ(MarkdownPlaceSearch::key(search.completions()[1]), *search.resolving());
        // Ignored while the first choice resolves: had it been accepted, its permit or callback
        // would disturb the single entry expected in picked.
        search.choose(search.completions()[2], [&](MarkdownPlaceCandidate c) { picked.push_back(std::move(c)); });
        services->let();
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return !search.resolving(); }));
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(picked[0].title, "Centrall Café");
        EXPECT_EQ(picked[0].address, "Vienna");
        EXPECT_EQ(picked[0].kind, MarkdownPlaceCandidate::Kind::pointOfInterest);
        EXPECT_EQ(picked[0].distance, std::nullopt);

        // A completion that resolves to nothing picks nothing and frees the rows.
        search.choose(search.completions()[2], [&](MarkdownPlaceCandidate c) { picked.push_back(std::move(c)); });
        services->let();
        // The callback does not run for an empty result, so the cleared key is what the test can
        // wait for.
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return !search.resolving(); }));
        EXPECT_EQ(picked.size(), 1u);
    }
    MarkdownPlaceServices::replace(earlier);
}

}  // namespace
}  // namespace tovu
