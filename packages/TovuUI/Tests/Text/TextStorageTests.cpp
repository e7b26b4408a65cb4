/*
 * Checks TextStorage by making the same edits on it and on a simple model, then comparing text,
 * attribute runs and what observers were told. StorageOracle supplies random values and a model
 * with attributes for each unit; the long-text tests use a plain string instead. The generators
 * have fixed seeds, and expectSame draws from the same one as the edits, so an added or removed
 * draw changes every later step of that test. The remaining tests pin down single rules with small
 * texts whose ranges can be worked out by hand.
 */
#include "TovuUI/Text/TextStorage.h"

#include "TovuPlatform/text/Utf16Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tovu::ui {
namespace {

const AttributeKey keyA{"TestKeyA"};
const AttributeKey keyB{"TestKeyB"};
const AttributeKey keyC{"TestKeyC"};

// Carries no data, yet two marks are different values: they compare by identity, so runs holding
// different marks must not merge.
struct Mark : AttributeObject {};

// The storage as a plain list of units, each with its own copy of the attributes.
struct NaiveText {
    // Both members have the same length at all times: attributes[i] belongs to text[i].
    std::u16string text;
    std::vector<Attributes> attributes;

    // The range must lie inside the text and the list must hold one entry for each unit of s, or
    // the two members fall out of step. The insert position is worked out again after the erase,
    // which invalidates iterators from there on.
    void replace(Utf16Range r, std::u16string_view s, const std::vector<Attributes>& a) {
        text.replace(r.location, r.length, s);
        attributes.erase(attributes.begin() + r.location, attributes.begin() + r.end());
        attributes.insert(attributes.begin() + r.location, a.begin(), a.end());
    }
};

class StorageOracle : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each one starts from this seed again,
    // whichever tests ran before.
    std::mt19937 random{20251218};
    // The fixture's own reference to each mark is the one that must be left when the first test
    // counts them at its end.
    std::shared_ptr<Mark> marks[2] = {std::make_shared<Mark>(), std::make_shared<Mark>()};

    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Only eleven different values can come out: three integers, two strings, two booleans, two
    // marks and two colours. With so few, neighbouring units often end up equal and runs have to
    // merge.
    AttributeValue randomValue() {
        switch (pick(5)) {
            case 0:
                return static_cast<std::int64_t>(pick(3));
            case 1:
                return std::string(pick(2) ? "x" : "y");
            case 2:
                return pick(2) == 0;
            case 3:
                return marks[pick(2)];
            default:
                return Color{0, 0, static_cast<double>(pick(2)), 1};
        }
    }
    AttributeKey randomKey() {
        const AttributeKey keys[] = {keyA, keyB, keyC};
        return keys[pick(3)];
    }
    // Draws up to two pairs; when both have the same key, the second value replaces the first.
    Attributes randomAttributes() {
        Attributes a;
        for (int i = pick(3); i > 0; --i) a.set(randomKey(), randomValue());
        return a;
    }
    std::u16string randomText() {
        // Units are drawn one at a time, so a CR may come without its LF and one half of the
        // surrogate pair without the other. The storage must keep these as they are.
        static const std::u16string alphabet = u"ab \n\r\u2029\u2028\u0085\uFFFC\u00A0\xD83D\xDE00";
        std::u16string s;
        for (int i = pick(6); i > 0; --i) s += alphabet[pick(static_cast<int>(alphabet.size()))];
        return s;
    }
    // Starts anywhere up to and including the end and spans at most 8 units, so empty ranges and
    // ranges at the very end come up. With length 10 and a = 7, b is 7 to 10; with length 0 the
    // result is {0, 0}.
    Utf16Range randomRange(std::int64_t length) {
        const std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, length)(random);
        const std::int64_t b = std::uniform_int_distribution<std::int64_t>(a, std::min(length, a + 8))(random);
        return {a, b - a};
    }
};

// Compares the whole text, then probes attributes at four random units and enumerates one key from
// a random start. A failed ASSERT leaves only this function, so callers must look at
// HasFatalFailure themselves.
void expectSame(const TextStorage& storage, const NaiveText& naive, std::mt19937& random) {
    ASSERT_EQ(storage.string(), naive.text);
    const auto n = static_cast<std::int64_t>(naive.text.size());
    // Without units there is no index to probe, and the distribution below would get an upper
    // bound of -1.
    if (n == 0) return;
    // Runs are maximal: the effective range is exactly the stretch of equal attributes.
    for (int probe = 0; probe < 4; ++probe) {
        const std::int64_t i = std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
        Utf16Range run;
        ASSERT_EQ(storage.attributes(i, &run), naive.attributes[i]) << i;
        // Widens from i to both sides in the model. For attributes A A B B B and i = 3 this gives
        // s = 2 and e = 5, so the run must be {2, 3}.
        std::int64_t s = i, e = i + 1;
        while (s > 0 && naive.attributes[s - 1] == naive.attributes[i]) --s;
        while (e < n && naive.attributes[e] == naive.attributes[i]) ++e;
        ASSERT_EQ(run, (Utf16Range{s, e - s}));

        // The longest range of one key's value inside a window.
        const AttributeKey key = probe % 2 ? keyA : keyB;
        // At most five units on either side of i, cut at the ends of the text: for n = 100 and i =
        // 3 the window is 0 to 9.
        const std::int64_t w0 = std::max<std::int64_t>(0, i - 5), w1 = std::min(n, i + 6);
        Utf16Range longest;
        auto value = storage.attribute(key, i, &longest, {w0, w1 - w0});
        // Null when the unit lacks the key; the storage must then return no value, but still a
        // range.
        const AttributeValue* expected = naive.attributes[i].get(key);
        ASSERT_EQ(value.has_value(), expected != nullptr);
        if (expected) {
            ASSERT_EQ(*value, *expected);
        }
        // A missing key counts as a value of its own here: two units that both lack it are the
        // same.
        auto same = [&](std::int64_t j) {
            const AttributeValue* v = naive.attributes[j].get(key);
            return (v == nullptr) == (expected == nullptr) && (!v || *v == *expected);
        };
        // Differences in other keys do not end this stretch, unlike the run above, but the window
        // does, even where the value goes on beyond it.
        s = i, e = i + 1;
        while (s > w0 && same(s - 1)) --s;
        while (e < w1 && same(e)) ++e;
        ASSERT_EQ(longest, (Utf16Range{s, e - s}));
    }
    // Enumeration of one key covers the range in maximal stretches.
    const std::int64_t from = std::uniform_int_distribution<std::int64_t>(0, n)(random);
    // The location at which the next stretch must start. Each callback moves it on to the end of
    // its stretch, so a gap or an overlap fails at once.
    std::int64_t at = from;
    const AttributeValue* previous = nullptr;
    // The value is copied because the callback's pointer need not stay valid after it returns; the
    // pointer kept beside it is only compared with null.
    std::optional<AttributeValue> previousValue;
    bool first = true;
    storage.enumerateAttribute(keyC, {from, n - from}, [&](const AttributeValue* v, Utf16Range r, bool&) {
        ASSERT_EQ(r.location, at);
        ASSERT_GT(r.length, 0);
        if (!first) {
            // Neighbouring stretches must differ, or they should have been one. The copy is read
            // only when both pointers are set, so it holds a value by then.
            ASSERT_FALSE((v == nullptr) == (previous == nullptr) && (!v || *v == *previousValue));
        }
        for (std::int64_t j = r.location; j < r.end(); ++j) {
            const AttributeValue* expected = naive.attributes[j].get(keyC);
            ASSERT_EQ(v == nullptr, expected == nullptr);
            if (v) {
                ASSERT_EQ(*v, *expected);
            }
        }
        at = r.end();
        previous = v;
        if (v) previousValue = *v;
        first = false;
    });
    // Also holds for from == n, where the range is empty and at was never moved.
    ASSERT_EQ(at, n);
}

// The number of runs the storage should hold: one for each place where the attributes change, plus
// the first. A A B A gives 3, an empty text 0.
std::size_t maximalStretches(const NaiveText& naive) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < naive.attributes.size(); ++i)
        if (i == 0 || !(naive.attributes[i] == naive.attributes[i - 1])) ++count;
    return count;
}

// Each step makes one random edit on both sides, sometimes inside a batch. When a notification has
// come, its ranges are checked against the model as it was before the batch, and after every edit
// the storage must equal the model, even while a batch is still open.
TEST_F(StorageOracle, TwentyThousandRandomOperationsMatchAPerUnitModel) {
    TextStorage storage;
    NaiveText naive;
    std::vector<TextStorageEdit> edits;
    storage.addObserver([&](const TextStorage&, const TextStorageEdit& e) { edits.push_back(e); });

    // The model as it was when the current batch began, or just before a single edit. It is what
    // the reported ranges are measured against.
    NaiveText before;
    int batchOps = 0;
    bool batchCharacters = false;
    for (int op = 0; op < 20000; ++op) {
        const auto length = static_cast<std::int64_t>(naive.text.size());
        const bool inBatch = storage.isEditing();
        // Batches are opened only outside another, so they never nest here. Opening one changes no
        // text or attributes, so the checks below are skipped.
        if (!inBatch && pick(10) == 0) {
            storage.beginEditing();
            before = naive;
            batchOps = 0;
            batchCharacters = false;
            continue;
        }
        // An edit outside a batch is a batch of its own, so the state before it is taken anew each
        // time.
        if (!inBatch) {
            before = naive;
            batchCharacters = false;
        }
        const Utf16Range r = randomRange(length);
        switch (pick(7)) {
            case 0: {  // plain replacement
                const std::u16string s = randomText();
                // The attributes plain text must take on: those of the first replaced unit, or for
                // an insertion those of the unit before. An insertion at 5 takes those of unit 4,
                // one at 0 those of unit 0, and an empty text gives none. They are read before the
                // model changes.
                Attributes a;
                if (length > 0)
                    a = naive.attributes[r.length > 0 ? r.location : std::max<std::int64_t>(0, r.location - 1)];
                storage.replaceCharacters(r, s);
                naive.replace(r, s, std::vector<Attributes>(s.size(), a));
                batchCharacters = true;
                break;
            }
            case 1: {  // attributed replacement
                AttributedString s;
                std::vector<Attributes> a;
                // One to three pieces, each with its own attributes. A piece may be empty and then
                // adds no entry to the list.
                for (int k = pick(3); k >= 0; --k) {
                    const std::u16string piece = randomText();
                    const Attributes attrs = randomAttributes();
                    s.append(piece, attrs);
                    a.insert(a.end(), piece.size(), attrs);
                }
                storage.replaceCharacters(r, s);
                naive.replace(r, s.string(), a);
                batchCharacters = true;
                break;
            }
            case 2: {
                const Attributes a = randomAttributes();
                storage.setAttributes(a, r);
                for (auto i = r.location; i < r.end(); ++i) naive.attributes[i] = a;
                break;
            }
            case 3:
            case 4: {
                const AttributeKey k = randomKey();
                const AttributeValue v = randomValue();
                storage.addAttribute(k, v, r);
                for (auto i = r.location; i < r.end(); ++i) naive.attributes[i].set(k, v);
                break;
            }
            case 5: {
                const AttributeKey k = randomKey();
                storage.removeAttribute(k, r);
                for (auto i = r.location; i < r.end(); ++i) naive.attributes[i].remove(k);
                break;
            }
            // Reads without editing, so outside a batch this step leaves no notification to check.
            default: {  // a substring read back whole
                const AttributedString sub = storage.attributedSubstring(r);
                ASSERT_EQ(sub.string(), naive.text.substr(r.location, r.length));
                // Counts units across all runs of the substring, whose unit at stands at
                // r.location + at in the whole text.
                std::int64_t at = 0;
                for (const auto& run : sub.runs())
                    for (std::int64_t j = 0; j < run.length; ++j, ++at)
                        ASSERT_EQ(*run.attributes, naive.attributes[r.location + at]);
                break;
            }
        }
        ++batchOps;
        // Closes with a chance of one in four after each step and for certain after the seventh,
        // so that batches stay short.
        if (inBatch && (pick(4) == 0 || batchOps > 6)) {
            const std::size_t seen = edits.size();
            storage.endEditing();
            // Closing tells at most one edit; a batch that only read substrings tells none.
            ASSERT_LE(edits.size(), seen + 1);
        }
        if (!storage.isEditing() && !edits.empty()) {
            // Everything outside the reported range is as it was before the batch.
            ASSERT_EQ(edits.size(), 1u);
            const TextStorageEdit e = edits.back();
            edits.clear();
            ASSERT_EQ(e.changeInLength,
                      static_cast<std::int64_t>(naive.text.size()) - static_cast<std::int64_t>(before.text.size()));
            // The flag is set for each replacement, even one of nothing by nothing.
            ASSERT_EQ((e.mask & TextStorageEdit::editedCharacters) != 0, batchCharacters);
            ASSERT_GE(e.editedRange.location, 0);
            ASSERT_LE(e.editedRange.end(), static_cast<std::int64_t>(naive.text.size()));
            for (std::int64_t i = 0; i < e.editedRange.location; ++i) {
                ASSERT_EQ(naive.text[i], before.text[i]);
                ASSERT_EQ(naive.attributes[i], before.attributes[i]);
            }
            // The units behind the range are compared from the end, since their indexes shift when
            // the length changes. Replacing {2, 3} of 10 units by 5 gives 12 units and the range
            // {2, 5}; the tail of 5 pairs units 7 to 11 with the former 5 to 9.
            const std::int64_t tail = static_cast<std::int64_t>(naive.text.size()) - e.editedRange.end();
            for (std::int64_t i = 0; i < tail; ++i) {
                ASSERT_EQ(naive.text[naive.text.size() - 1 - i], before.text[before.text.size() - 1 - i]);
                ASSERT_EQ(naive.attributes[naive.text.size() - 1 - i], before.attributes[before.text.size() - 1 - i]);
            }
            // Of a batch of attribute edits only, the changed range is tight: its first and last
            // units differ from before, nothing else does. Any other batch tells its whole range.
            if (e.mask == TextStorageEdit::editedAttributes) {
                // With attribute edits alone the length is the same, so both models can be
                // compared index by index.
                const Utf16Range c = e.changedRange;
                ASSERT_GE(c.location, e.editedRange.location);
                ASSERT_LE(c.end(), e.editedRange.end());
                for (std::int64_t i = e.editedRange.location; i < e.editedRange.end(); ++i) {
                    if (i < c.location || i >= c.end()) {
                        ASSERT_EQ(naive.attributes[i], before.attributes[i]) << i;
                    }
                }
                if (c.length > 0) {
                    ASSERT_NE(naive.attributes[c.location], before.attributes[c.location]);
                    ASSERT_NE(naive.attributes[c.end() - 1], before.attributes[c.end() - 1]);
                } else {
                    // When everything ended as it was, the empty range stands at the start of the
                    // edited one.
                    ASSERT_EQ(c.location, e.editedRange.location);
                }
            } else {
                ASSERT_EQ(e.changedRange, e.editedRange);
            }
        }
        expectSame(storage, naive, random);
        if (::testing::Test::HasFatalFailure()) return;
        // No two neighbouring runs are equal, wherever they were cut and joined again.
        if (op % 64 == 0) {
            // The count equals the model's only if equal neighbours were merged; expectSame alone
            // looks at just a few units.
            ASSERT_EQ(storage.runCount(), maximalStretches(naive)) << op;
        }
    }
    while (storage.isEditing()) storage.endEditing();
    EXPECT_GT(storage.runCount(), 1u);
    EXPECT_EQ(storage.runCount(), maximalStretches(naive));
    // Once no run holds an object, the storage holds it no more: every run let go of its set.
    naive = {};
    // Both models hold copies of the attributes and so references to the marks, which would keep
    // the counts below above 1.
    before = {};
    storage.setAttributes({}, {0, storage.length()});
    EXPECT_EQ(storage.runCount(), 1u);
    EXPECT_EQ(marks[0].use_count(), 1);
    EXPECT_EQ(marks[1].use_count(), 1);
}

// The model applies the runs one after another, so where they overlap the later one wins, and one
// addAttributeRuns call must leave the same. Its single notification must span all runs that are
// not empty.
TEST_F(StorageOracle, AttributeRunBatchesLeaveWhatOneCallPerRunLeavesWithOneNotification) {
    TextStorage storage;
    NaiveText naive;
    std::vector<TextStorageEdit> edits;
    storage.addObserver([&](const TextStorage&, const TextStorageEdit& e) { edits.push_back(e); });
    // A few values, some equal to each other, so that runs merge across values held apart.
    const std::vector<AttributeValue> values = {1, 2, 1, std::string("x"), Color{0, 0, 1, 1}, Color{0, 0, 1, 1}};
    for (int round = 0; round < 3000; ++round) {
        auto length = static_cast<std::int64_t>(naive.text.size());
        if (length < 20 || length > 300 || pick(6) == 0) {
            // A few hundred units, so that a round stays quick to check against the model.
            const Utf16Range r = length > 300 ? Utf16Range{0, 200} : randomRange(length);
            AttributedString s;
            std::vector<Attributes> a;
            // One to four pieces of at least 8 units each, so even a text that started empty soon
            // has room for several runs.
            for (int k = pick(4); k >= 0; --k) {
                const std::u16string piece = randomText() + u"abcdefgh";
                const Attributes attrs = randomAttributes();
                s.append(piece, attrs);
                a.insert(a.end(), piece.size(), attrs);
            }
            storage.replaceCharacters(r, s);
            naive.replace(r, s.string(), a);
            // Drops the notification of this replacement, since the checks below expect only that
            // of the runs.
            edits.clear();
            length = static_cast<std::int64_t>(naive.text.size());
        }
        // In order and apart (touching, with gaps, some empty) as a lexer's tokens come, sorted by
        // start but nested or overlapping as a parser's may come, or anywhere.
        std::vector<AttributeValueRun> runs;
        const int order = pick(3);
        const bool ordered = order == 0;
        std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, length)(random);
        for (int k = pick(9); k > 0; --k) {
            Utf16Range r = randomRange(length);
            if (ordered) {
                // Half the time leaves a gap of up to 3 units, then takes up to 5, cut at the end
                // of the text. With length 30 and at = 28, a draw of 5 gives {28, 2}; after that
                // only empty runs at 30 can follow.
                if (pick(2)) at = std::min(length, at + pick(4));
                r = {at, std::min<std::int64_t>(length - at, pick(6))};
                at = r.end();
            }
            runs.push_back({r, &values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))]});
        }
        // Stable, so runs with the same start keep the order in which they were drawn. The model
        // below walks the sorted list too, so both sides see the same order.
        if (order == 1)
            std::stable_sort(runs.begin(), runs.end(),
                             [](const auto& a, const auto& b) { return a.range.location < b.range.location; });
        const AttributeKey key = randomKey();
        // Starts inside out, so that from < to holds only once a run with units was seen. Runs {4,
        // 2}, {9, 0} and {12, 3} give 4 and 15, so the range {4, 11}.
        std::int64_t from = length, to = 0;
        for (const auto& run : runs) {
            for (auto i = run.range.location; i < run.range.end(); ++i) naive.attributes[i].set(key, *run.value);
            if (run.range.length > 0) {
                from = std::min(from, run.range.location);
                to = std::max(to, run.range.end());
            }
        }
        storage.addAttributeRuns(key, runs);
        if (from < to) {
            ASSERT_EQ(edits.size(), 1u);
            EXPECT_EQ(edits[0].mask, TextStorageEdit::editedAttributes);
            EXPECT_EQ(edits[0].editedRange, (Utf16Range{from, to - from}));
            EXPECT_EQ(edits[0].changeInLength, 0);
        } else {
            // With no runs, or only empty ones, observers must hear nothing.
            ASSERT_TRUE(edits.empty());
        }
        edits.clear();
        expectSame(storage, naive, random);
        // Every run is maximal: as many runs as stretches of equal attributes.
        std::size_t stretches = 0;
        for (std::size_t i = 0; i < naive.attributes.size(); ++i)
            if (i == 0 || !(naive.attributes[i] == naive.attributes[i - 1])) ++stretches;
        ASSERT_EQ(storage.runCount(), stretches);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(TextStorage, AttributeRunBatchesAreRefusedWhileAChangeIsHeard) {
    TextStorage storage(u"0123456789");
    const AttributeValue value = 1;
    const AttributeValueRun batch[] = {{{0, 2}, &value}, {{5, 1}, &value}};
    bool refused = false;
    // The observer edits the storage that is calling it. The error is caught here, so it does not
    // pass through the edit that caused the notification.
    const auto id = storage.addObserver([&](const TextStorage&, const TextStorageEdit&) {
        try {
            storage.addAttributeRuns(keyA, batch);
        } catch (const TextStorageError& error) {
            refused = error.code() == TextStorageErrorCode::editedWhileNotifying;
        }
    });
    storage.addAttribute(keyB, 2, {3, 1});
    EXPECT_TRUE(refused);
    // The refused batch left nothing behind, not even its first run.
    EXPECT_FALSE(storage.attribute(keyA, 0).has_value());
    // Taken off so that it does not try its own batch again when the edits below are heard.
    storage.removeObserver(id);
    // Inside a batch of edits the runs are heard with the rest, once.
    std::vector<TextStorageEdit> seen;
    storage.addObserver([&](const TextStorage&, const TextStorageEdit& e) { seen.push_back(e); });
    storage.beginEditing();
    storage.addAttributeRuns(keyA, batch);
    storage.replaceCharacters({8, 0}, u"ab");
    storage.endEditing();
    ASSERT_EQ(seen.size(), 1u);
    // From the first run at 0 to the end of the two units inserted at 8.
    EXPECT_EQ(seen[0].editedRange, (Utf16Range{0, 10}));
    Utf16Range run;
    EXPECT_EQ(storage.attribute(keyA, 5, &run), AttributeValue(1));
    // Units 4 and 6 lack keyA, so the run is the single unit given.
    EXPECT_EQ(run, (Utf16Range{5, 1}));
}

TEST(TextStorage, PlainReplacementTakesTheAttributesOfTheFirstReplacedUnitElseOfTheOneBefore) {
    // The text below is "ab" in bold and "cd" in italic, so the seam lies at 2. The value of keyA
    // tells which side the new unit took its attributes from.
    const Attributes bold{{keyA, 1}}, italic{{keyA, 2}};
    struct Case {
        Utf16Range range;
        std::int64_t expected;
    } cases[] = {
        {{0, 0}, 1},  // at the start: the first unit's
        {{2, 0}, 1},  // at the seam: the one before
        {{2, 1}, 2},  // replacing: the first replaced
        {{4, 0}, 2},  // at the end: the last
    };
    for (const auto& c : cases) {
        AttributedString initial;
        initial.append(u"ab", bold);
        initial.append(u"cd", italic);
        TextStorage storage(initial);
        storage.replaceCharacters(c.range, u"X");
        // The inserted unit stands where the range began, so that is the index to read.
        EXPECT_EQ(*storage.attributes(c.range.location).get<std::int64_t>(keyA), c.expected) << c.range.location;
    }
    // There is no unit to take attributes from, so the new one has none.
    TextStorage empty;
    empty.replaceCharacters({0, 0}, u"x");
    EXPECT_TRUE(empty.attributes(0).empty());
}

TEST(TextStorage, OutOfRangeMutationsAreRefusedAndReadsClamp) {
    TextStorage storage(u"hello", {{keyA, 1}});
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // For five units these start past the end, end past it or have a negative part. With huge,
    // location plus length does not fit in 64 bits, so the bounds must be checked without forming
    // that sum.
    for (Utf16Range bad : {Utf16Range{6, 0}, Utf16Range{4, 2}, Utf16Range{-1, 1}, Utf16Range{2, -1},
                           Utf16Range{huge, 1}, Utf16Range{1, huge}, Utf16Range{Utf16Range::notFound, 0}}) {
        EXPECT_THROW(storage.replaceCharacters(bad, u"x"), TextStorageError);
        EXPECT_THROW(storage.addAttribute(keyB, 1, bad), TextStorageError);
        EXPECT_THROW(storage.removeAttribute(keyA, bad), TextStorageError);
        // A batch with one bad range changes nothing, not even its good ranges before it.
        const AttributeValue value = 2;
        const AttributeValueRun batch[] = {{{0, 2}, &value}, {bad, &value}};
        EXPECT_THROW(storage.addAttributeRuns(keyB, batch), TextStorageError);
    }
    EXPECT_EQ(storage.string(), u"hello");
    EXPECT_EQ(storage.runCount(), 1u);
    Utf16Range run;
    // An index past the end reads the last unit.
    EXPECT_EQ(storage.attributes(huge, &run), (Attributes{{keyA, 1}}));
    EXPECT_EQ(run, (Utf16Range{0, 5}));
    Utf16Range longest;
    // Both the index and the window lie partly or wholly outside; they are cut to unit 0 and to
    // the whole text.
    storage.attribute(keyA, -4, &longest, {-10, huge});
    EXPECT_EQ(longest, (Utf16Range{0, 5}));
    EXPECT_EQ(storage.attributedSubstring({3, huge}).string(), u"lo");
}

// The observer tries to edit on every notification and must be refused each time, otherwise each
// edit would bring on another.
TEST(TextStorage, OneNotificationPerBatchAndNoEditsFromInsideIt) {
    TextStorage storage(u"0123456789");
    std::vector<TextStorageEdit> seen;
    bool refused = false;
    storage.addObserver([&](const TextStorage&, const TextStorageEdit& e) {
        seen.push_back(e);
        try {
            storage.addAttribute(keyA, 1, {0, 1});
        } catch (const TextStorageError& error) {
            refused = error.code() == TextStorageErrorCode::editedWhileNotifying;
        }
    });
    storage.beginEditing();
    storage.addAttribute(keyA, 2, {8, 2});
    storage.replaceCharacters({1, 2}, u"abcd");  // the attribute edit moves to 10...12
    storage.addAttribute(keyB, 2, {0, 1});
    storage.endEditing();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(refused);
    EXPECT_EQ(seen[0].mask, TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes);
    // The first edit covers 8 to 10 and moves to 10 to 12 as two units become four at 1. Together
    // with {1, 4} and {0, 1} this spans 0 to 12.
    EXPECT_EQ(seen[0].editedRange, (Utf16Range{0, 12}));
    EXPECT_EQ(seen[0].changeInLength, 2);
    EXPECT_FALSE(storage.attribute(keyA, 0).has_value());

    storage.addAttribute(keyB, 3, {4, 1});
    // An edit outside a batch is told at once, with its own range and mask and nothing left over
    // from the batch.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].mask, TextStorageEdit::editedAttributes);
    EXPECT_EQ(seen[1].editedRange, (Utf16Range{4, 1}));
}

TEST(TextStorage, AnAttributeBatchTellsTheStretchWhoseAttributesEndDifferent) {
    // Each case styles "0123456789", with keyA 1 over 2...5 and keyB 1 over 6...7, in one batch.
    struct Case {
        // The edited range spans all that the batch touched; the changed range spans only the
        // units whose attributes differ once it ends.
        const char* name;
        std::function<void(TextStorage&)> batch;
        Utf16Range edited, changed;
    };
    const auto base = [](TextStorage& s) { s.setAttributes({}, {0, 10}); };
    const auto restyle = [&](TextStorage& s) {
        base(s);
        s.addAttribute(keyA, 1, {2, 4});
        s.addAttribute(keyB, 1, {6, 2});
    };
    // Just above the number of units whose attributes are compared, so the last case must get its
    // edited range back as the changed one.
    const std::int64_t huge = TextStorage::comparedAttributesLimit + 10;
    const std::vector<Case> cases = {
        {"a restyle that sets what was there", restyle, {0, 10}, {0, 0}},
        {"a restyle that moves one mark by a unit",
         [&](TextStorage& s) {
             // keyB moves from 6...7 to 7...8. Unit 6 loses it and unit 8 gains it, so the changed
             // range is {6, 3} although unit 7 between them is as before.
             base(s);
             s.addAttribute(keyA, 1, {2, 4});
             s.addAttribute(keyB, 1, {7, 2});
         },
         {0, 10},
         {6, 3}},
        {"a value set and set back",
         [](TextStorage& s) {
             s.addAttribute(keyA, 2, {3, 1});
             s.addAttribute(keyA, 1, {3, 1});
         },
         {3, 1},
         {3, 0}},
        {"two stretches apart, the first as it was",
         [](TextStorage& s) {
             // keyA already was 1 here, so only the new keyC at 8 counts as a change, while the
             // edited range runs from 2 to 9.
             s.addAttribute(keyA, 1, {2, 2});
             s.addAttribute(keyC, 1, {8, 1});
         },
         {2, 7},
         {8, 1}},
        {"a removal of what was not there and one of what was",
         [](TextStorage& s) {
             s.removeAttribute(keyC, {0, 4});
             s.removeAttribute(keyB, {7, 1});
         },
         {0, 8},
         {7, 1}},
        {"runs given in one batch",
         [](TextStorage& s) {
             // The runs only point to these values, which live until the call has returned.
             const AttributeValue one = 1, two = 2;
             const std::vector<AttributeValueRun> runs = {{{2, 2}, &one}, {{4, 1}, &two}};
             s.addAttributeRuns(keyA, runs);
         },
         {2, 3},
         {4, 1}},
        {"units typed in the batch",
         [&](TextStorage& s) {
             // Once units are inserted, the changed range is the whole edited one, though the
             // restyle alone would have left it empty.
             restyle(s);
             s.replaceCharacters({9, 0}, u"x");
         },
         {0, 11},
         {0, 11}},
        {"attributes beyond the compared stretch",
         [&](TextStorage& s) {
             s.replaceCharacters({10, 0}, std::u16string(static_cast<std::size_t>(huge), u'y'));
             // Closes the batch opened by the loop, so that the long insertion is told on its own,
             // and opens another which the loop then closes. The last notification is thus of
             // attributes only.
             s.endEditing();
             s.beginEditing();
             s.setAttributes({}, {0, huge});
         },
         {0, huge},
         {0, huge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStorage storage(u"0123456789");
        storage.addAttribute(keyA, 1, {2, 4});
        storage.addAttribute(keyB, 1, {6, 2});
        std::vector<TextStorageEdit> seen;
        storage.addObserver([&](const TextStorage&, const TextStorageEdit& e) { seen.push_back(e); });
        storage.beginEditing();
        c.batch(storage);
        storage.endEditing();
        ASSERT_FALSE(seen.empty());
        // The last one is meant, as a case may close a batch of its own before.
        EXPECT_EQ(seen.back().editedRange, c.edited);
        EXPECT_EQ(seen.back().changedRange, c.changed);
    }
}

TEST(TextStorage, KeysAreInternedWithTheirRawStringsAndObjectsAreFoundBySerial) {
    // The second string is put together at run time, so keys must be equal by their text and not
    // by the address of a literal.
    EXPECT_EQ(AttributeKey("TovuMarkdownBullet"), AttributeKey(std::string("TovuMarkdown") + "Bullet"));
    EXPECT_EQ(AttributeKey("TovuMarkdownBullet").raw(), "TovuMarkdownBullet");
    EXPECT_FALSE(AttributeKey("a") == AttributeKey("A"));

    auto first = std::make_shared<Mark>();
    auto second = std::make_shared<Mark>();
    EXPECT_NE(first->serialID(), second->serialID());
    EXPECT_EQ(AttributeValue(first), AttributeValue(first));
    EXPECT_FALSE(AttributeValue(first) == AttributeValue(second));
    EXPECT_EQ(AttributeObject::find(second->serialID()), second);
    const auto serial = second->serialID();
    // Drops the last reference. The lookup by serial must not keep an object alive, so it then
    // finds nothing.
    second.reset();
    EXPECT_EQ(AttributeObject::find(serial), nullptr);

    // Two separately made dynamic colours differ; copies of one are equal.
    DynamicColor dynamic([](const Appearance&) { return Color::white(); });
    EXPECT_EQ(AttributeValue(dynamic), AttributeValue(dynamic));
    EXPECT_FALSE(AttributeValue(dynamic) ==
                 AttributeValue(DynamicColor([](const Appearance&) { return Color::white(); })));
    // An integer and a floating point number differ as values even when they are numerically
    // equal.
    EXPECT_FALSE(AttributeValue(std::int64_t{1}) == AttributeValue(1.0));
}

// A styled note holds a few distinct attribute sets over very many runs: the runs share one
// object per set, however the sets were made, while objects that are only equal stay apart, so
// that each is still found where it was put.
TEST(TextStorage, RunsWithEqualAttributesShareOneSetAndKeepTheirOwnObjects) {
    struct Twin : AttributeObject {
        // Every Twin equals every other, so sharing sets by equality alone could swap one object
        // for the other.
        bool isEqual(const AttributeObject& other) const override { return dynamic_cast<const Twin*>(&other); }
    };
    std::u16string text;
    for (int word = 0; word < 2000; ++word) text += u"word ";
    TextStorage storage(text, {{keyA, std::int64_t{1}}});
    auto first = std::make_shared<Twin>();
    const auto second = std::make_shared<Twin>();
    for (std::int64_t word = 0; word < 2000; ++word) {
        const Utf16Range range{word * 5, 4};
        // Words 0, 4, 8 and so on get bold alone. The next two of each four reach the same set of
        // three keys by different calls, once by adding and once by setting them in another order.
        // The fourth stays plain, but for words 3 and 7, which each get a twin.
        if (word % 4 == 0) storage.addAttribute(keyB, std::string("bold"), range);
        if (word % 4 == 1) storage.addAttributes({{keyB, std::string("bold")}, {keyC, 2.5}}, range);
        if (word % 4 == 2) storage.setAttributes({{keyC, 2.5}, {keyA, std::int64_t{1}}, {keyB, "bold"}}, range);
        if (word == 3) storage.addAttribute(keyC, first, range);
        if (word == 7) storage.addAttribute(keyC, second, range);
    }
    {
        std::map<std::tuple<bool, bool, bool>, std::set<const Attributes*>> sets;
        // Holds references to the shared sets, so it must be gone before the checks for expired
        // sets below; the block ends its life.
        const AttributedString all = storage.attributedString();
        for (const AttributeRun& run : all.runs()) {
            const Attributes& a = *run.attributes;
            if (a.get(keyC) && a.get(keyC)->object<Twin>()) continue;
            sets[{a.contains(keyA), a.contains(keyB), a.contains(keyC)}].insert(&a);
        }
        // Of every four words: the first, the second and the third apart, the fourth one with
        // the spaces around it; the two twins each split a run in three.
        EXPECT_EQ(all.runs().size(), 2000u / 4 * 6 + 4);
        EXPECT_EQ(sets.size(), 3u);  // plain, bold, bold with keyC
        for (const auto& [kinds, objects] : sets) EXPECT_EQ(objects.size(), 1u);
    }
    EXPECT_EQ(storage.attribute(keyC, 3 * 5)->object<Twin>(), first);
    EXPECT_EQ(storage.attribute(keyC, 7 * 5)->object<Twin>(), second);

    // A set no run holds any more goes at once, and the objects in it with it.
    std::weak_ptr<const Attributes> boldOnly = storage.attributedSubstring({0, 4}).runs()[0].attributes;
    for (std::int64_t word = 0; word < 2000; word += 4) storage.removeAttribute(keyB, {word * 5, 4});
    EXPECT_TRUE(boldOnly.expired());
    std::weak_ptr<Twin> gone = first;
    // Gives up the test's own reference, so that the run at word 3 is the last holder.
    first.reset();
    storage.removeAttribute(keyC, {3 * 5, 4});
    EXPECT_TRUE(gone.expired());
}

TEST(TextStorage, EveryKindOfUnitSurvivesEditsUnchanged) {
    const std::u16string corpus = u"a\rb\r\nc\u0085d\u2028e\u2029f\uFFFC\u00A0g\xD800h\xDC00i\xD83D\xDE00";
    TextStorage storage(corpus);
    // Puts a second CR behind the first and takes it out again; the same is done below with an LF
    // at the end. If the storage joined line ends or repaired lone surrogates on the way, the
    // corpus would not come back.
    storage.replaceCharacters({2, 0}, u"\r");
    storage.replaceCharacters({2, 1}, u"");
    storage.addAttribute(keyA, 1, {0, storage.length()});
    storage.replaceCharacters({static_cast<std::int64_t>(corpus.size()), 0}, u"\n");
    storage.replaceCharacters({static_cast<std::int64_t>(corpus.size()), 1}, u"");
    EXPECT_EQ(storage.string(), corpus);
    EXPECT_EQ(storage.attributedString().string(), corpus);
}

// The units of a long text under random edits of every size, typing runs included, read back in
// place against a plain string: across many chunks, their seams, splits and joins.
TEST(TextStorage, LongTextsReadBackUnitForUnitUnderRandomEdits) {
    std::mt19937 random(37);
    // Gives 0 for n of 0 or less, so an empty text needs no special case at the callers.
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, n - 1))(random);
    };
    const std::u16string alphabet = u"abc \n\r\u2029\u2028e\u0301\xD83D\xDC4D\xD83C\xDFFD";
    auto text = [&](std::int64_t n) {
        std::u16string t;
        for (std::int64_t i = 0; i < n; ++i)
            t += alphabet[static_cast<std::size_t>(below(static_cast<std::int64_t>(alphabet.size())))];
        return t;
    };
    std::u16string model = text(60'000);
    TextStorage storage(model, {{keyA, 1}});
    std::int64_t caret = 0;
    for (int step = 0; step < 4000; ++step) {
        const auto n = static_cast<std::int64_t>(model.size());
        const int kind = static_cast<int>(below(10));
        Utf16Range r;
        std::u16string inserted;
        if (kind < 5) {  // typing and deleting at a caret that wanders slowly
            // Moves by at most 4 units either way and is held inside the text, which may have
            // shrunk since the last step.
            caret = std::clamp<std::int64_t>(caret + below(9) - 4, 0, n);
            if (below(3) == 0 && caret > 0)
                r = {caret - 1, 1};
            else
                r = {caret, 0}, inserted = text(1);
        } else if (kind < 8) {  // a short edit anywhere
            const std::int64_t at = below(n + 1);
            r = {at, std::min(n - at, below(30))};
            inserted = text(below(30));
        } else if (kind < 9) {  // a long paste or cut, across chunks
            const std::int64_t at = below(n + 1);
            r = {at, std::min(n - at, below(9000))};
            // Half of these only cut; the others also paste up to 11999 units.
            inserted = text(below(2) ? below(12'000) : 0);
        } else {  // everything, now and then
            // Replaces the whole text in about one step of 400; the other draws of this kind skip
            // the step.
            if (below(40) != 0) continue;
            r = {0, n};
            inserted = text(below(20'000));
        }
        storage.replaceCharacters(r, inserted);
        model.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), inserted);
        caret = std::min<std::int64_t>(r.location + static_cast<std::int64_t>(inserted.size()),
                                       static_cast<std::int64_t>(model.size()));
        const auto m = static_cast<std::int64_t>(model.size());
        ASSERT_EQ(storage.length(), m);
        for (int probe = 0; probe < 4; ++probe) {
            // The text may be empty now. The index is then 0, and reading it must give the null
            // unit.
            const std::int64_t i = below(m);
            ASSERT_EQ(storage.characterAt(i), m ? model[static_cast<std::size_t>(i)] : u'\0') << step;
            // The start may be the very end and the length may run past it; both sides then return
            // what is left.
            const std::int64_t from = below(m + 1), length = below(5000);
            ASSERT_EQ(storage.substring({from, length}),
                      model.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length)));
            const Utf16Range around{i, below(3)};
            ASSERT_EQ(storage.paragraphRange(around), platform::paragraphRange(model, around)) << step;
        }
        if (step % 200 == 0) {
            std::u16string read;
            std::int64_t expectedAt = 0;
            // The pieces must come in order and without gaps, each told with the location where it
            // starts.
            storage.enumerateCharacters({0, m}, [&](std::u16string_view units, std::int64_t at, bool&) {
                EXPECT_EQ(at, expectedAt);
                expectedAt += static_cast<std::int64_t>(units.size());
                read += units;
            });
            ASSERT_EQ(read, model);
            ASSERT_EQ(storage.string(), model);
            ASSERT_EQ(storage.attributedString().string(), model);
        }
    }
    EXPECT_EQ(storage.characterAt(-1), u'\0');
    EXPECT_EQ(storage.characterAt(storage.length()), u'\0');
}

// The whole text read after every edit, as the editor reads it at each key: typing and deleting at
// the very start, at the very end and in the middle, past the room kept on either side of the copy
// (so that it is made again), and replacements that grow and shrink it.
TEST(TextStorage, TheWholeTextReadAfterEveryEditIsTheTextWhereverTheEditFalls) {
    std::u16string model;
    // The letters repeat only every 26 units, so text moved by a few units does not look the same.
    for (int i = 0; i < 20'000; ++i) model += static_cast<char16_t>(u'a' + i % 26);
    TextStorage storage(model);
    // Reads the text once before the first edit, so the edits below meet a copy already made.
    ASSERT_EQ(storage.string(), model);
    const auto edit = [&](std::int64_t at, std::int64_t removed, std::u16string_view text) {
        storage.replaceCharacters({at, removed}, text);
        model.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(removed), text);
        ASSERT_EQ(storage.string(), model) << at << " " << removed << " " << text.size();
    };
    // Asked anew for each edit, since the length changes with every insertion or deletion.
    const auto end = [&] { return static_cast<std::int64_t>(model.size()); };
    for (int i = 0; i < 1500; ++i) edit(i % 7, 0, u"x");              // near the start, past its room
    for (int i = 0; i < 1500; ++i) edit(end() - i % 5, 0, u"y");      // near the end, past its room
    for (int i = 0; i < 700; ++i) edit(end() / 2, 0, u"m");           // the middle
    for (int i = 0; i < 900; ++i) edit(i % 3, 1, u"");                // deleting near the start
    for (int i = 0; i < 900; ++i) edit(end() - 1 - i % 3, 1, u"");    // and near the end
    for (int i = 0; i < 200; ++i) edit(end() / 3, 2, u"longer one");  // replacements that grow
    for (int i = 0; i < 200; ++i) edit(end() * 2 / 3, 9, u"ab");      // and shrink
    edit(0, 0, std::u16string(5000, u'p'));                           // a paste larger than the room
    edit(end(), 0, std::u16string(5000, u'q'));
    // Units of the text itself put back into it, as a paste of what was copied from the note.
    const std::int64_t from = end() / 4;
    // A block of 64 different characters, so a slice taken from the wrong place shows. The slices
    // below start at most 6 units in and are 40 long, so they stay inside it.
    edit(from, 0, u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>?@[]^_{|}~");
    for (int i = 0; i < 50; ++i) {
        const std::u16string_view shown = storage.string();
        // An own copy for the model, made before the edit, because the view into the storage need
        // not survive it.
        const std::u16string copied(shown.substr(static_cast<std::size_t>(from) + i % 7, 40));
        const std::int64_t at = end() / 3 + i % 3;  // the copied units lie in the part that moves
        // Passes units that belong to the storage itself, so it must take them before it
        // overwrites or moves them.
        storage.replaceCharacters({at, 5}, shown.substr(static_cast<std::size_t>(from) + i % 7, 40));
        model.replace(static_cast<std::size_t>(at), 5, copied);
        ASSERT_EQ(storage.string(), model) << i;
    }
    edit(0, end(), u"");
    edit(0, 0, u"again");
}

// Snapshots taken between edits of every kind (typing inside a chunk, edits across chunks, pastes
// and cuts larger than a chunk, the whole text replaced) keep the text as it was, several at once,
// while the storage reads as edited; one is read on another thread throughout the edits.
TEST(TextStorage, ASnapshotKeepsTheTextAsItWasWhileTheStorageGoesOnChanging) {
    std::mt19937 random(41);
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, n - 1))(random);
    };
    const auto text = [&](std::int64_t n) {
        std::u16string t;
        for (std::int64_t i = 0; i < n; ++i) t += static_cast<char16_t>(u'a' + below(26));
        return t;
    };
    std::u16string model = text(50'000);
    TextStorage storage(model);
    const TextSnapshot first = storage.snapshot();
    const std::u16string firstModel = model;
    std::atomic<bool> editing{true};
    // The reader touches only the first snapshot and its expected text, which this thread does not
    // change. It checks that edits to the storage never write to units a snapshot still shares.
    std::thread reader([&] {
        while (editing.load()) {
            EXPECT_EQ(first.string(), firstModel);
            std::u16string part;
            first.append({1000, 9000}, part);
            EXPECT_EQ(part, firstModel.substr(1000, 9000));
        }
    });
    std::vector<std::pair<TextSnapshot, std::u16string>> kept;
    std::int64_t caret = 25'000;
    for (int step = 0; step < 3000; ++step) {
        const auto n = static_cast<std::int64_t>(model.size());
        Utf16Range r;
        std::u16string inserted;
        switch (below(8)) {
            case 0:
                r = {below(n + 1), 0}, inserted = text(below(9000));
                break;
            case 1:
                r.location = below(n + 1), r.length = std::min(n - r.location, below(9000));
                break;
            case 2:
                // Replaces everything in one of 30 draws; otherwise the edit is empty and the text
                // must stay as it is.
                if (below(30) == 0) r = {0, n}, inserted = text(below(30'000));
                break;
            default:  // typing and deleting at a caret
                caret = std::clamp<std::int64_t>(caret + below(5) - 2, 0, n);
                if (below(4) == 0 && caret > 0)
                    r = {caret - 1, 1};
                else
                    r = {caret, 0}, inserted = text(1);
        }
        storage.replaceCharacters(r, inserted);
        model.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), inserted);
        caret = std::min<std::int64_t>(caret, static_cast<std::int64_t>(model.size()));
        if (step % 7 == 0) {
            // Pairs each snapshot with the text of that moment. The last six are kept, so several
            // states are alive at once and old ones are let go while edits go on.
            kept.emplace_back(storage.snapshot(), model);
            if (kept.size() > 6) kept.erase(kept.begin());
        }
        if (step % 50 == 0) {
            ASSERT_EQ(storage.string(), model) << step;
            for (const auto& [snapshot, then] : kept) {
                ASSERT_EQ(snapshot.length(), static_cast<std::int64_t>(then.size()));
                ASSERT_EQ(snapshot.string(), then) << step;
            }
        }
    }
    // The reader must have ended before the snapshot and the strings it reads go out of scope.
    editing = false;
    reader.join();
    EXPECT_EQ(first.string(), firstModel);
    std::u16string clamped;
    // Only 10 of the 100 units asked for exist, and the range is cut to those.
    first.append({49'990, 100}, clamped);
    EXPECT_EQ(clamped, firstModel.substr(49'990));
    EXPECT_EQ(TextSnapshot().string(), u"");
}

// Clusters as the arrow keys and clicks see them: whole emoji sequences, marks with their letter,
// CR LF together, lone surrogates alone.
TEST(TextStorage, ComposedCharacterSequencesAreWholeClusters) {
    const std::u16string text = u"a\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\r\n\xD800x\U0001F1E8\U0001F1ED";
    TextStorage storage(text);
    // In units: the family is three pairs and two joiners, 8 in all; the accent and the LF each
    // join the unit before; the flag is two pairs. Any index inside a cluster must give the whole
    // of it.
    const std::vector<Utf16Range> clusters = {{0, 1}, {1, 8}, {9, 2}, {11, 2}, {13, 1}, {14, 1}, {15, 4}};
    for (const Utf16Range& c : clusters)
        for (std::int64_t i = c.location; i < c.end(); ++i)
            EXPECT_EQ(storage.rangeOfComposedCharacterSequence(i), c) << i;
    // An index past the end gives the last cluster, and an empty text an empty range.
    EXPECT_EQ(storage.rangeOfComposedCharacterSequence(99), (Utf16Range{15, 4}));
    EXPECT_EQ(TextStorage().rangeOfComposedCharacterSequence(0), (Utf16Range{0, 0}));
}

}  // namespace
}  // namespace tovu::ui
