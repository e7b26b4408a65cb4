/*
 * Feeds the edits of a real TextStorage to EditedRanges through an observer and compares the
 * stretches it hands back with tables of expected ones. Expected stretches are in the coordinates
 * of the final text and sorted by location, whatever order the edits came in.
 */
#include "TovuUI/Text/EditedRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::ui {
namespace {

// Edits made on a real storage, heard as its observer hears them; then the stretches taken.
std::vector<Utf16Range> afterEdits(const std::vector<std::pair<Utf16Range, std::u16string>>& edits) {
    // Long enough for stretches far apart; the edits of each case must fit in these 1000 units,
    // counting what the earlier ones added or removed.
    TextStorage storage(std::u16string(1000, u'x'));
    EditedRanges ranges;
    storage.addObserver([&](const TextStorage&, const TextStorageEdit& edit) { ranges.edited(edit); });
    for (const auto& [range, text] : edits) storage.replaceCharacters(range, std::u16string_view(text));
    return ranges.take();
}

TEST(EditedRanges, EditsStayApartMoveWithLaterEditsAndJoinWhereTheyMeet) {
    // In the second case "aa" at the top moves the stretch at 900 to 902; in the third, removing
    // 20 units at 10 moves 500 to 480 and leaves an empty stretch at 10.
    const struct {
        const char* what;
        std::vector<std::pair<Utf16Range, std::u16string>> edits;
        std::vector<Utf16Range> ranges;
    } cases[] = {
        {"a key at the top and one far below", {{{0, 0}, u"a"}, {{900, 0}, u"b"}}, {{0, 1}, {900, 1}}},
        {"far below first, then the top: the first moves", {{{900, 0}, u"b"}, {{0, 0}, u"aa"}}, {{0, 2}, {902, 1}}},
        {"a deletion before a stretch moves it back", {{{500, 0}, u"b"}, {{10, 20}, u""}}, {{10, 0}, {480, 1}}},
        {"a deletion over a stretch leaves its place", {{{500, 2}, u"bb"}, {{490, 30}, u""}}, {{490, 0}}},
        {"overlapping edits become one", {{{100, 0}, u"abc"}, {{102, 5}, u"z"}}, {{100, 3}}},
        {"touching edits become one", {{{100, 0}, u"ab"}, {{102, 0}, u"c"}}, {{100, 3}}},
        {"an edit between two keeps all three apart",
         {{{0, 0}, u"a"}, {{900, 0}, u"b"}, {{400, 0}, u"c"}},
         {{0, 1}, {400, 1}, {901, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(afterEdits(c.edits), c.ranges) << c.what;

    // Past the most stretches kept, the one stretch covering them all is read instead.
    std::vector<std::pair<Utf16Range, std::u16string>> many;
    // One edit more than the limit, each swapping one unit for one, so nothing moves; 20 apart,
    // they never touch. The last ends at most * 20 + 1, which must stay within 1000, so this holds
    // for a limit up to 49.
    for (std::int64_t i = 0; i <= static_cast<std::int64_t>(EditedRanges::most); ++i)
        many.push_back({{i * 20, 1}, u"k"});
    EXPECT_EQ(afterEdits(many), (std::vector<Utf16Range>{{0, static_cast<std::int64_t>(EditedRanges::most) * 20 + 1}}));
    EXPECT_TRUE(afterEdits({}).empty());
}

}  // namespace
}  // namespace tovu::ui
