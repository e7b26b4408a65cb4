/*
 * Checks the record of non-blank lines that a newer text adds to an older one, from its making to
 * its use. Records come from two texts through between or from a ready list of lines; they are
 * then merged, placed on a note whose tables are folded, or written to JSON and read back. Tables
 * of small cases pin exact results, while the random tests compare between with two independent
 * answers: plainReading below and GNU diff run as a command. Expected lines pass through the same
 * constructor as real ones, so its size limits cut both sides alike.
 */
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace tovu {
namespace {

using Line = MarkdownChangedLines::Line;
using platform::toUTF16;
using platform::toUTF8;
using platform::Utf16Range;

std::string describe(const MarkdownChangedLines& record) {
    std::string out;
    for (const auto& line : record.lines()) out += std::to_string(line.number) + ":" + toUTF8(line.text) + ";";
    return out;
}

TEST(MarkdownChangedLines, RecordsTheNewNonBlankLinesOfTheNewerText) {
    struct Case {
        std::optional<std::string> older, newer;
        std::string recorded;
    };
    const Case cases[] = {
        {"a\nb", std::nullopt, ""},
        {std::nullopt, "x\n\n  \ny\n", "0:x;3:y;"},
        {"same\ntext", "same\ntext", ""},
        {"a\nb\nc\n", "a\r\nb\r\nc\r\n", ""},  // only the breaks differ
        {"a\nb\nc\nd", "a\nc\nb\nd", ""},      // lines that only moved
        {"a\nb", "a\nb\nb", "2:b;"},
        {"a", "a\n\nb", "2:b;"},
        {"a", "a ", "0:a ;"},
        {"x\u000By", "x\u000Cy\u2028z\u0085w", "2:z;3:w;"},  // every break splits lines
        {"caf\u00E9\nold", "cafe\u0301\nnew", "1:new;"},     // canonically equal lines are equal
        {"a\nb", "a\n\u3000\t\u00A0\n \u0301\nb", ""},       // blank lines, also with a mark on a space
        {"", "\U0001F600\n", "0:\U0001F600;"},
        // The common last lines stop short of the common first ones, also where the alike end
        // of the texts reaches into them.
        {"a\na\n", "a\na\na\n", "2:a;"},
        {"x\ny\nx\ny\n", "x\ny\nx\ny\nx\ny\n", "4:x;5:y;"},
        {"a\r\nb", "a\r\na\r\nb", "1:a;"},
    };
    for (const auto& c : cases) {
        std::optional<std::u16string> older, newer;
        if (c.older) older = toUTF16(*c.older);
        if (c.newer) newer = toUTF16(*c.newer);
        const auto record = MarkdownChangedLines::between(older, newer);
        EXPECT_EQ(describe(record), c.recorded) << c.older.value_or("(none)") << " -> " << c.newer.value_or("(none)");
        // An empty description has to go with isEmpty, so the two views of a record cannot drift
        // apart.
        EXPECT_EQ(record.isEmpty(), c.recorded.empty());
    }
}

TEST(MarkdownChangedLines, KeepsAtMostFortyLinesAndSixteenKilobytes) {
    std::u16string many;
    for (int i = 0; i < 41; ++i) many += u"line " + toUTF16(std::to_string(i)) + u"\n";
    const auto record = MarkdownChangedLines::between(u"", many);
    ASSERT_EQ(record.lines().size(), 40u);
    EXPECT_EQ(record.lines().back(), (Line{39, u"line 39"}));

    // The first line takes 16,385 bytes, one over the limit. "short" would fit by itself, but the
    // record ends at the first line that does not fit instead of skipping it.
    EXPECT_TRUE(MarkdownChangedLines::between(u"", std::u16string(16385, u'x') + u"\nshort").isEmpty())
        << "lines after the first one over the limit are dropped too";
    // 16,383 bytes of x and one of y make exactly 16,384, so both stay and z is dropped. Breaks
    // are not counted, or y would already be over.
    const auto exact = MarkdownChangedLines::between(u"", std::u16string(16383, u'x') + u"\ny\nz");
    EXPECT_EQ(exact.lines().size(), 2u) << "16,384 bytes still fit";
    // Bytes are UTF-8: 5,462 three-byte letters are 16,386 bytes.
    EXPECT_TRUE(MarkdownChangedLines({{0, std::u16string(5462, u'\u4E00')}}).isEmpty());
    // 5,461 letters make 16,383 bytes and fit. Counted as UTF-16, two bytes a letter, the 5,462
    // above would fit as well, so the pair of checks fixes the unit of the limit.
    EXPECT_EQ(MarkdownChangedLines({{0, std::u16string(5461, u'\u4E00')}}).lines().size(), 1u);
}

TEST(MarkdownChangedLines, AddingFoldsAnEarlierRecordIn) {
    const MarkdownChangedLines later({{5, u"five"}, {3, u"three"}});
    const MarkdownChangedLines earlier({{3, u"three"}, {2, u"two"}, {2, u"two"}, {3, u"other three"}});
    // The merged lines are sorted by number and a line with the same number and text is kept once,
    // whichever record repeats it. Two texts under one number both stay, in the order they came:
    // "three" before "other three", which an alphabetical sort would turn round.
    EXPECT_EQ(describe(later.adding(earlier)), "2:two;3:three;3:other three;5:five;");

    // The later record's lines survive the size limit first.
    std::vector<Line> forty, more;
    // These lines fill the limit of forty by themselves. The earlier line has number 1 and would
    // sort to the front, so finding 100 there shows that the limit is applied before the sort,
    // with the later record's lines taken first.
    for (int i = 0; i < 40; ++i) forty.push_back({100 + i, u"later"});
    more.push_back({1, u"earlier"});
    const auto merged = MarkdownChangedLines(forty).adding(MarkdownChangedLines(more));
    ASSERT_EQ(merged.lines().size(), 40u);
    EXPECT_EQ(merged.lines().front().number, 100);
}

TEST(MarkdownChangedLines, LandsOnTheNearestShownLinesAndOnFoldedTables) {
    const std::u16string note = u"dup\nintro\ndup\nx\ny\r\nz\n\n| head | b |\n|---|---|\n| cell | 2 |\n\ndup\n";
    ui::TextStorage storage(note);
    MarkdownTableBlocks::install(storage);
    // Folding shortens the table in the storage, so expected offsets are looked up in the text as
    // shown, not in the note. The copy is taken after install for that reason.
    const std::u16string shown(storage.string());
    auto at = [&](std::u16string_view text, std::size_t from = 0) {
        return static_cast<std::int64_t>(shown.find(text, from));
    };
    struct Case {
        std::vector<Line> lines;
        std::vector<Utf16Range> ranges;
    };
    // The note itself has no U+2003, so the first one found marks the folded table. The search for
    // the last "dup" starts from there to pass over the two above the table.
    const std::int64_t table = at(u"\u2003");
    const std::int64_t lastDup = at(u"dup", static_cast<std::size_t>(table));
    // Offsets are UTF-16 units in the shown text. "dup\nintro\n" is 10 units long, so the second
    // "dup" is expected at {10, 3}; "x\ny" is one range of 3. The table row matches in spite of
    // the spaces and tab around it and a number that is one off, and lands on the whole folded
    // block of 2 units. A line found nowhere, like "| nowhere |", gives no range.
    const Case cases[] = {
        {{}, {}},
        {{{1, u"dup"}}, {{0, 3}}},                                   // a tie between lines 0 and 2: the lower one
        {{{3, u"dup"}}, {{at(u"dup", 1), 3}}},                       // nearest to 3 is line 2
        {{{2, u"dup"}, {2, u"dup"}}, {{0, 3}, {at(u"dup", 1), 3}}},  // two different occurrences
        {{{3, u"x"}, {4, u"y"}}, {{at(u"x"), 3}}},                   // LF between them: one range
        {{{4, u"y"}, {5, u"z"}}, {{at(u"y"), 1}, {at(u"z"), 1}}},    // CR LF keeps them apart
        {{{10, u"  | cell | 2 |\t"}}, {{table, 2}}},                 // inside the folded table
        {{{9, u"| nowhere |"}, {12, u"dup"}}, {{lastDup, 3}}},
    };
    for (const auto& c : cases) {
        const auto ranges = MarkdownChangedLines(c.lines).landingRanges(storage);
        // The sizes must agree before the loop below indexes both vectors, so this check ends the
        // test on a mismatch instead of going on.
        ASSERT_EQ(ranges.size(), c.ranges.size()) << describe(MarkdownChangedLines(c.lines));
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].location, c.ranges[i].location) << describe(MarkdownChangedLines(c.lines));
            EXPECT_EQ(ranges[i].length, c.ranges[i].length) << describe(MarkdownChangedLines(c.lines));
        }
    }
}

TEST(MarkdownChangedLines, JsonRoundTripsAndReadsInPython) {
    // The second text holds what JSON has to escape, a quote and a backslash, along with a
    // non-ASCII letter and an emoji that takes two UTF-16 units.
    const MarkdownChangedLines record({{0, u"a"}, {7, u"caf\u00E9 \"quoted\" \\ \U0001F600"}});
    const auto back = MarkdownChangedLines::fromJSON(record.json());
    EXPECT_EQ(back, record);

    testing::TemporaryDirectory dir;
    const auto file = dir.path() / "lines.json";
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before Python opens it.
    std::ofstream(file) << record.json();
    // Python serves as a second JSON reader. It prints the sorted top-level keys, which shows that
    // "lines" is the sole one, and the texts as hex of their UTF-8 bytes, so the output is plain
    // ASCII whatever the locale.
    const auto python = testing::runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(sorted(d.keys()), [(l[\"number\"], "
        "l[\"text\"].encode(\"utf-8\").hex()) for l in d[\"lines\"]])' " +
        file.string());
    ASSERT_TRUE(python.succeeded);
    std::string hex;
    // The byte is taken as unsigned char because a plain char may be signed, and a byte such as
    // 0xC3 would then be formatted as a negative number.
    for (unsigned char byte : toUTF8(record.lines()[1].text)) hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(python.output, "['lines'] [(0, '61'), (7, '" + hex + "')]\n");

    EXPECT_EQ(MarkdownChangedLines::fromJSON(R"({"lines":[{"number":0,"text":"a"}]})").lines(),
              (std::vector<Line>{{0, u"a"}}));
    // Fifty lines are more than the forty between would keep, so a count of 50 shows that fromJSON
    // does not cut what it reads.
    std::string fifty = R"({"lines":[)";
    for (int i = 0; i < 50; ++i)
        fifty += (i ? "," : "") + std::string(R"({"number":)") + std::to_string(i) + R"(,"text":"t"})";
    EXPECT_EQ(MarkdownChangedLines::fromJSON(fifty + "]}").lines().size(), 50u) << "decoding keeps what was stored";
    // The bad inputs are a missing key, a wrong type for the list, a missing text or number, a
    // number given as a string or a fraction, a text given as a number, and JSON that is cut off
    // or empty. They must all end in the record's own error type; another exception fails the
    // check.
    for (const char* bad : {"{}", R"({"lines":{}})", R"({"lines":[{"number":0}]})", R"({"lines":[{"text":"a"}]})",
                            R"({"lines":[{"number":"0","text":"a"}]})", R"({"lines":[{"number":0.5,"text":"a"}]})",
                            R"({"lines":[{"number":0,"text":1}]})", "[", ""})
        EXPECT_THROW(MarkdownChangedLines::fromJSON(bad), MarkdownChangedLinesError) << bad;
}

// Texts drawn from a few lines that repeat, some canonically equal in other forms, long ones
// whose breaks fall at every offset, and every kind of break: the record is the one a plain
// reading gives, where a new line is recorded once the older text's unmatched copies of it are
// used up, after the common first and last lines.
// The record as a plain reading makes it: every line split out, the common first and last lines
// trimmed, a multiset of the older lines' NFC forms drawn down in the newer order.
MarkdownChangedLines plainReading(std::u16string_view older, std::u16string_view newer) {
    // Starts with one empty line and opens another at each break, so there is always at least one
    // line, and "a\n" gives "a" and "". That last empty line takes part in the trimming below.
    const auto split = [](std::u16string_view text) {
        std::vector<std::u16string> lines(1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (unit == u'\n' || unit == u'\r' || unit == 0x0B || unit == 0x0C || unit == 0x85 || unit == 0x2028 ||
                unit == 0x2029) {
                // CR LF is one break. Without this step it would add an empty line and shift the
                // numbers of the lines after it.
                if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                lines.emplace_back();
            } else {
                lines.back() += unit;
            }
        }
        return lines;
    };
    const auto oldLines = split(older), newLines = split(newer);
    std::size_t prefix = 0, suffix = 0;
    // Lines are compared in NFC, so an accented letter equals its base letter followed by the
    // combining mark. The texts recorded later are the newer text's own, not the normalized ones.
    while (prefix < oldLines.size() && prefix < newLines.size() &&
           platform::nfc(oldLines[prefix]) == platform::nfc(newLines[prefix]))
        ++prefix;
    while (suffix < std::min(oldLines.size(), newLines.size()) - prefix &&
           platform::nfc(oldLines[oldLines.size() - 1 - suffix]) ==
               platform::nfc(newLines[newLines.size() - 1 - suffix]))
        ++suffix;
    std::map<std::u16string, int> unmatched;
    for (std::size_t k = prefix; k < oldLines.size() - suffix; ++k) ++unmatched[platform::nfc(oldLines[k])];
    std::vector<Line> recorded;
    for (std::size_t k = prefix; k < newLines.size() - suffix; ++k) {
        // The count is tested before it is lowered. With one older "b" and two newer ones, the
        // first sees 1 and is skipped, the second sees 0 and is recorded. A text the older lines
        // lack starts at 0 and then goes below it, so its later copies are recorded too.
        if (unmatched[platform::nfc(newLines[k])]-- > 0) continue;
        // Blank within these texts: spaces, and a mark that continues one (or nothing).
        if (newLines[k].find_first_not_of(u" \u0301") == std::u16string::npos) continue;
        recorded.push_back({static_cast<std::int64_t>(k), newLines[k]});
    }
    // The constructor applies the line and byte limits, so the plain reading is cut just as the
    // tested record is.
    return MarkdownChangedLines(std::move(recorded));
}

TEST(MarkdownChangedLines, RepeatedAndCanonicallyEqualLinesAreCountedAsAPlainReadingCountsThem) {
    // The two spellings of the accented word are canonically equal but 4 and 5 units long, so
    // equal lines can shift the offsets after them. Two of the long lines differ in their last
    // character alone.
    const std::u16string pool[] = {u"a",
                                   u"b",
                                   u"",
                                   u"  ",
                                   u"caf\u00E9",
                                   u"cafe\u0301",
                                   u"\u00E9t\u00E9 long enough to cross a block or two",
                                   u"a line of the note, with some words",
                                   u"a line of the note, with some words!",
                                   u"\U0001F600 and \u4E00"};
    const std::u16string breaks[] = {u"\n", u"\r\n", u"\r", u"\u000B", u"\u000C", u"\u0085", u"\u2028", u"\u2029"};
    std::mt19937 random(4811);
    for (int round = 0; round < 400; ++round) {
        const auto text = [&] {
            std::u16string out;
            const int lines = static_cast<int>(random() % 60);
            // Two draws in three take the first break, LF, and the rest pick from the whole list,
            // so mixed breaks turn up among mostly ordinary ones. With no lines drawn the text is
            // empty.
            for (int i = 0; i < lines; ++i)
                out += pool[random() % std::size(pool)] + breaks[random() % 3 == 0 ? random() % std::size(breaks) : 0];
            return out;
        };
        const std::u16string older = text();
        std::u16string newer = older;
        // Mostly an edit of the older text, so the common first and last lines matter.
        if (random() % 4 == 0) {
            newer = text();
        } else {
            for (int edit = 0; edit < 3; ++edit) {
                // The offset is a plain unit offset, not a line start, so an insertion can cut a
                // line in two or fall inside a CR LF or a surrogate pair.
                const std::size_t at = newer.empty() ? 0 : random() % newer.size();
                newer.insert(at, pool[random() % std::size(pool)] + breaks[random() % std::size(breaks)]);
            }
        }
        EXPECT_EQ(describe(MarkdownChangedLines::between(older, newer)), describe(plainReading(older, newer)))
            << "round " << round;
    }
}

// Long notes edited a block at a time: blocks of up to 700 lines added, dropped, moved, copied
// or replaced, stretches given CR LF breaks or decomposed accents, among lines that mostly differ
// and some that repeat. The record is the plain reading's whichever lines stay alike.
TEST(MarkdownChangedLines, LongNotesEditedInBlocksAreCountedAsAPlainReadingCountsThem) {
    std::mt19937 random(4848);
    // Six draws in ten give a line with its own serial number. The others give blank lines, one
    // fixed line, or an accented line that comes in 50 variants, so copies have to be counted and
    // not just found.
    const auto lineText = [&](int serial) -> std::u16string {
        switch (random() % 10) {
            case 0:
                return u"";
            case 1:
                return u"  ";
            case 2:
                return u"a repeated line";
            case 3:
                return u"caf\u00E9 " + toUTF16(std::to_string(serial % 50));
            default:
                return u"line " + toUTF16(std::to_string(serial)) + u" of the note, with some words";
        }
    };
    // The counter runs on through the edits and rounds, so a numbered line appears twice in a text
    // only when an edit copied it.
    int serial = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::u16string> lines;
        for (int count = 200 + static_cast<int>(random() % 2000); count > 0; --count)
            lines.push_back(lineText(serial++));
        std::vector<std::u16string> edited = lines;
        std::vector<std::u16string> breaks(edited.size() + 1, u"\n");
        for (int edit = static_cast<int>(random() % 4); edit >= 0; --edit) {
            const std::size_t at = random() % (edited.size() + 1);
            // The length is capped at the lines left after the start, so the iterators below stay
            // within the vector. A start at the very end gives an empty block, and the edit then
            // changes no line.
            const std::size_t length = std::min<std::size_t>(edited.size() - at, 1 + random() % 700);
            std::vector<std::u16string> block;
            switch (random() % 6) {
                case 0:  // added
                    for (std::size_t i = 0; i < length; ++i) block.push_back(lineText(serial++));
                    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
                    break;
                case 1:  // dropped
                    edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at),
                                 edited.begin() + static_cast<std::ptrdiff_t>(at + length));
                    break;
                case 2:  // moved or copied
                case 3: {
                    block.assign(edited.begin() + static_cast<std::ptrdiff_t>(at),
                                 edited.begin() + static_cast<std::ptrdiff_t>(at + length));
                    if (random() % 2 == 0)
                        edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at),
                                     edited.begin() + static_cast<std::ptrdiff_t>(at + length));
                    // The target is drawn after the possible erase, because the vector may be
                    // shorter by then. The block is a copy of its own, so neither the erase nor
                    // the insertion disturbs it.
                    const std::size_t to = random() % (edited.size() + 1);
                    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
                    break;
                }
                case 4:  // replaced
                    for (std::size_t i = at; i < at + length; ++i) edited[i] = lineText(serial++);
                    break;
                default:  // the same lines, decomposed or with other breaks
                    for (std::size_t i = at; i < at + length; ++i)
                        if (const auto accent = edited[i].find(u'\u00E9'); accent != std::u16string::npos)
                            edited[i].replace(accent, 1, u"e\u0301");
                    // The breaks are set back to LF first, so just the last stretch chosen this
                    // way has CR LF.
                    breaks.assign(edited.size() + 1, u"\n");
                    for (std::size_t i = at; i < std::min(at + length, breaks.size()); ++i) breaks[i] = u"\r\n";
                    break;
            }
        }
        // Edits after the breaks were set may have added or dropped lines. joined reads one break
        // per line by index, so the list must be at least as long as the lines; added entries are
        // LF.
        breaks.resize(edited.size() + 1, u"\n");
        const auto joined = [](const std::vector<std::u16string>& parts, const std::vector<std::u16string>* ends) {
            std::u16string text;
            for (std::size_t i = 0; i < parts.size(); ++i) text += parts[i] + (ends ? (*ends)[i] : u"\n");
            return text;
        };
        const std::u16string older = joined(lines, nullptr), newer = joined(edited, &breaks);
        ASSERT_EQ(describe(MarkdownChangedLines::between(older, newer)), describe(plainReading(older, newer)))
            << "round " << round;
        // The same pair is compared the other way round, where a dropped block becomes an added
        // one and the decomposed or CR LF text is the older side.
        ASSERT_EQ(describe(MarkdownChangedLines::between(newer, older)), describe(plainReading(newer, older)))
            << "round " << round;
    }
}

// Random edits of texts with unique lines: the recorded lines are GNU diff's added lines that
// are not blank, numbered from 0, cut to the record's size.
TEST(MarkdownChangedLines, MatchesGnuDiffsAddedLines) {
    std::mt19937 random(48);
    testing::TemporaryDirectory dir;
    // Serial numbers keep the non-blank lines unique. With repeated or moved lines diff might
    // match other copies than the record does; here there is one way to pair them.
    int serial = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> oldLines;
        const int count = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) oldLines.push_back("old " + std::to_string(serial++));
        std::vector<std::string> newLines;
        for (const auto& line : oldLines) {
            const unsigned roll = random() % 10;
            if (roll == 0) continue;  // deleted
            if (roll <= 2) {          // lines inserted before it, a few blank, some long
                const int inserted = 1 + static_cast<int>(random() % 3);
                for (int k = 0; k < inserted; ++k) {
                    const unsigned kind = random() % 8;
                    // One kind in eight is empty, one is a few spaces, and one is padded with up
                    // to 2,999 letters. Six lines of nearly that length exceed 16,384 bytes, so
                    // the byte limit can come into play as well as the line limit.
                    newLines.push_back(kind == 0   ? std::string()
                                       : kind == 1 ? std::string(1 + random() % 3, ' ')
                                       : kind == 2
                                           ? "new " + std::to_string(serial++) + std::string(random() % 3000, 'w')
                                           : "new " + std::to_string(serial++));
                }
            }
            newLines.push_back(line);
        }
        std::string older, newer;
        for (const auto& line : oldLines) older += line + "\n";
        for (const auto& line : newLines) newer += line + "\n";
        std::ofstream(dir.path() / "old.txt") << older;
        std::ofstream(dir.path() / "new.txt") << newer;
        // Old and unchanged lines print nothing, and a new one prints its number, a space and its
        // text. diff exits with 1 when the files differ, so the test goes by the output and not by
        // the exit status.
        const auto diff =
            testing::runCommand("diff --old-line-format='' --unchanged-line-format='' --new-line-format='%dn %L' " +
                                (dir.path() / "old.txt").string() + " " + (dir.path() / "new.txt").string());
        std::vector<Line> expected;
        std::istringstream lines(diff.output);
        for (std::string entry; std::getline(lines, entry);) {
            // The text starts after the first space and may hold more of them. "3 new 7" gives the
            // text "new 7" and, since diff counts from 1, the number 2. A blank line leaves
            // nothing but spaces after its number and is passed over, as the record does.
            const auto space = entry.find(' ');
            const std::string text = entry.substr(space + 1);
            if (text.find_first_not_of(' ') == std::string::npos) continue;
            expected.push_back({std::stoll(entry.substr(0, space)) - 1, toUTF16(text)});
        }
        const auto record = MarkdownChangedLines::between(toUTF16(older), toUTF16(newer));
        EXPECT_EQ(describe(record), describe(MarkdownChangedLines(expected))) << "round " << round;
    }
}

}  // namespace
}  // namespace tovu
