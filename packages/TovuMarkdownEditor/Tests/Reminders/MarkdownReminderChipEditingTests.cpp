#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"

#include "../Styling/MarkdownStylerFixture.h"
#include "ReminderEditorPort.h"

#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
using E = MarkdownReminderChipEditing;
using D = MarkdownReminderChipEditing::Direction;
using Model = MarkdownReminderEditorModel;

using testing::newYork;

// Notes folded by the real styler, so spans are the runs it makes.
class ChipEditingTest : public testing::StylerTest {
protected:
    void fold(const std::u16string& text) { style(text, 0); }
    Utf16Range token(std::u16string_view needle, int64_t from = 0) const {
        const int64_t start = at(needle, from);
        return {start, static_cast<int64_t>(needle.size())};
    }
};

// Two tokens side by side, each 16 units long, then a third after a line break.
constexpr std::u16string_view twoTokens = u"ab (@2026-03-04)(@2026-03-05) cd\n(@2026-03-06)";

TEST_F(ChipEditingTest, SpansCoverWholeTokensAndStopAtTheirNeighbours) {
    fold(std::u16string(twoTokens));
    const Utf16Range first = token(u"(@2026-03-04)"), second = token(u"(@2026-03-05)"), third = token(u"(@2026-03-06)");
    for (int64_t i = first.location; i < first.end(); ++i) EXPECT_EQ(E::chipSpan(i, *storage), first) << i;
    for (int64_t i = second.location; i < second.end(); ++i) EXPECT_EQ(E::chipSpan(i, *storage), second) << i;
    EXPECT_EQ(E::chipSpan(third.location, *storage), third);
    for (const int64_t off : {int64_t{-1}, int64_t{0}, first.location - 1, second.end(), third.location - 1,
                              storage->length(), storage->length() + 5}) {
        EXPECT_FALSE(E::chipSpan(off, *storage)) << off;
    }
}

TEST_F(ChipEditingTest, ASpanNeverCrossesALineBreakInsideItsRun) {
    // A break typed into a folded token takes the token's attributes until the styler runs again.
    fold(u"x (@2026-03-04) y");
    const Utf16Range chip = token(u"(@2026-03-04)");
    for (const std::u16string_view breakUnits : {u"\n", u"\r\n", u"\u2028"}) {
        fold(u"x (@2026-03-04) y");
        storage->replaceCharacters({chip.location + 6, 0}, breakUnits);
        const int64_t size = static_cast<int64_t>(breakUnits.size());
        EXPECT_EQ(E::chipSpan(chip.location + 1, *storage), (Utf16Range{chip.location, 6 + size}));
        EXPECT_EQ(E::chipSpan(chip.location + 7 + size, *storage),
                  (Utf16Range{chip.location + 6 + size, chip.length - 6}));
    }
}

TEST_F(ChipEditingTest, SelectionsNeverCutAChip) {
    // "(@2026-03-04 09:00)" is 19 units; the note's chips start at 3 and 23.
    fold(u"ab (@2026-03-04 09:00) (@2026-03-05 09:00) cd");
    const Utf16Range a = token(u"(@2026-03-04 09:00)"), b = token(u"(@2026-03-05 09:00)");
    const std::optional<D> none;
    const struct {
        Utf16Range proposed;
        std::optional<D> direction;
        Utf16Range expected;
    } cases[] = {
        // A caret inside: nearer end, a tie to the start, or where the key moves it.
        {{a.location + 2, 0}, none, {a.location, 0}},
        {{a.location + 2, 0}, D::forward, {a.end(), 0}},
        {{a.location + 17, 0}, D::backward, {a.location, 0}},
        {{a.location + 17, 0}, none, {a.end(), 0}},
        {{a.location + 9, 0}, none, {a.location, 0}},  // 9 from the start, 10 from the end
        {{a.location + 10, 0}, none, {a.end(), 0}},    // 10 from the start, 9 from the end
        // A caret at either edge of a chip is not inside it.
        {{a.location, 0}, D::forward, {a.location, 0}},
        {{a.end(), 0}, none, {a.end(), 0}},
        // Selections grow to whole chips at both ends; those outside chips stay.
        {{a.location + 4, b.location + 5 - (a.location + 4)}, none, {a.location, b.end() - a.location}},
        {{a.location + 4, 2}, D::forward, a},
        {{0, a.location}, none, {0, a.location}},
        {{a.end(), 1}, none, {a.end(), 1}},
        {{0, 2}, none, {0, 2}},
        {{Utf16Range::notFound, 0}, none, {Utf16Range::notFound, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(E::adjustedSelection(c.proposed, c.direction, *storage), c.expected)
            << c.proposed.location << "+" << c.proposed.length;
    }
}

TEST_F(ChipEditingTest, OneDeleteKeyTakesTheChipAtTheCaretsNearEdge) {
    fold(u"ab (@2026-03-04)(@2026-03-05) cd");
    const Utf16Range a = token(u"(@2026-03-04)"), b = token(u"(@2026-03-05)");
    const std::optional<Utf16Range> none;
    const struct {
        Utf16Range selection;
        D direction;
        std::optional<Utf16Range> expected;
    } cases[] = {
        {{a.end(), 0}, D::backward, a},  // between two chips: the one behind the key's way
        {{a.end(), 0}, D::forward, b},         {{b.end(), 0}, D::backward, b},
        {{b.end() + 1, 0}, D::backward, none}, {{a.location, 0}, D::forward, a},
        {{a.location, 0}, D::backward, none},  {{a.location + 1, 0}, D::forward, none},
        {{0, 0}, D::backward, none},           {{a.location, 3}, D::forward, none},
        {{a.end() - 1, 1}, D::backward, none}, {{Utf16Range::notFound, 0}, D::backward, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(E::deletion(c.selection, c.direction, *storage), c.expected) << c.selection.location;
    }
}

TEST(MarkdownReminderChipEditing, ADeletedChipTakesTheBlanksThatWouldBeLeftOver) {
    const struct {
        std::u16string_view text;
        std::u16string_view left;
    } cases[] = {
        // Words before the chip: the blanks before it go, so the words end the line.
        {u"- [ ] call Bob \t(@2026-03-04) \n", u"- [ ] call Bob \n"},
        // Only markers before it: the blanks after it go, so the words follow the box.
        {u"- [ ] (@2026-03-04)  call Bob\n", u"- [ ] call Bob\n"},
        {u"  > 1. (@2026-03-04) x", u"  > 1. x"},
        {u"(@2026-03-04)\t\tx", u"x"},
        // Blanks never reach into the next line.
        {u"x\n(@2026-03-04)\n   y", u"x\n\n   y"},
    };
    for (const auto& c : cases) {
        const auto at = c.text.find(u"(@");
        const Utf16Range span{static_cast<int64_t>(at), 13};
        const Utf16Range range = E::deletionRange(span, c.text);
        std::u16string left(c.text);
        left.erase(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
        EXPECT_EQ(platform::toUTF8(left), platform::toUTF8(c.left)) << platform::toUTF8(c.text);
    }
}

TEST_F(ChipEditingTest, ModelsTakeTheLinesTaskStateAndTitle) {
    // A daily reminder last done on March 1st, opened on March 4th at 10:00: an open task shows
    // the day after the done one, any other line the next firing.
    const Date now = *newYork().gregorianDate(2026, 3, 4, 10, 0);
    const auto clock = [now] { return now; };
    const std::u16string token = u"(@2026-03-01, every day, done 2026-03-01)";
    const struct {
        std::u16string line;
        bool openItem;
        std::optional<Model::DoneAction> action;
        std::string title;
    } cases[] = {
        {u"- [ ] water **the** plants " + token + u"\n", true, Model::DoneAction::markDone, "water **the** plants"},
        {u"- [x] water " + token + u"\n", false, Model::DoneAction::markDone, "water"},
        {u"> " + token + u" water\n", false, Model::DoneAction::markDone, "water"},
    };
    for (const auto& c : cases) {
        fold(u"first line\n" + c.line + u"last line");
        const Utf16Range span = *E::chipSpan(at(u"(@"), *storage);
        const auto model = E::editorModel(span, *storage, {9, 0}, newYork(), clock);
        ASSERT_TRUE(model) << platform::toUTF8(c.line);
        EXPECT_EQ(model->original(), *MarkdownReminder::parse(platform::toUTF8(token)));
        EXPECT_EQ(model->occurrence().day,
                  (c.openItem ? MarkdownReminder::Day{2026, 3, 2} : MarkdownReminder::Day{2026, 3, 5}));
        EXPECT_EQ(model->doneAction(), c.action);
        EXPECT_EQ(model->title(), c.title);
        EXPECT_TRUE(model->offersEditAsText());
        EXPECT_EQ(model->defaultTime(), (MarkdownReminder::Time{9, 0}));
        EXPECT_EQ(model->now(), now);
        EXPECT_FALSE(E::editorModel({0, 1}, *storage, {9, 0}, newYork(), clock));
    }
    // A one-off on a line without a box has nothing to tick; with a ticked box it can be reopened.
    fold(u"call Bob (@2026-03-05)");
    EXPECT_FALSE(E::editorModel({at(u"(@"), 1}, *storage, {9, 0}, newYork(), clock)->doneAction());
    fold(u"* [x] call Bob (@2026-03-05)");
    EXPECT_EQ(E::editorModel({at(u"(@"), 1}, *storage, {9, 0}, newYork(), clock)->doneAction(),
              Model::DoneAction::markNotDone);
}

TEST_F(ChipEditingTest, CellModelsAndEditsWorkOnTheCellsOwnText) {
    const Date now = *newYork().gregorianDate(2026, 3, 4, 10, 0);
    const auto clock = [now] { return now; };
    const std::u16string cell = u"due (@2026-03-05 09:00)";
    fold(cell);
    const Utf16Range span = *E::chipSpan(at(u"(@"), *storage);
    // A one-off in a row: the title joins the row's cells, no box is read from the cell's "-".
    const auto model =
        E::cellEditorModel({span.location, 0}, *storage, {u"- [ ] Bob", cell, u"", u"home"}, {9, 0}, newYork(), clock);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), "- [ ] Bob · due · home");
    EXPECT_FALSE(model->doneAction());
    EXPECT_FALSE(E::cellEditorModel({0, 0}, *storage, {cell}, {9, 0}, newYork(), clock));

    const std::u16string tokenText = cell.substr(4);
    // Nothing decided and nothing drafted: no edit.
    EXPECT_FALSE(E::cellEdit(*model, tokenText, span, cell, now, newYork()));
    model->setTime(*newYork().gregorianDate(2026, 3, 4, 15, 30));
    const auto edit = E::cellEdit(*model, tokenText, span, cell, now, newYork());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, span);
    EXPECT_EQ(platform::toUTF8(edit->replacement), "(@2026-03-05 15:30)");
    // The cell changed under the popover, or the span no longer fits: dropped.
    EXPECT_FALSE(E::cellEdit(*model, tokenText, span, u"due (@2026-03-06 09:00)", now, newYork()));
    EXPECT_FALSE(E::cellEdit(*model, tokenText, span, u"due (@2026-03", now, newYork()));
    model->remove();
    EXPECT_EQ(E::cellEdit(*model, tokenText, span, cell, now, newYork())->replacement, u"");
    model->editAsText();
    EXPECT_FALSE(E::cellEdit(*model, tokenText, span, cell, now, newYork()));
}

}  // namespace
}  // namespace tovu
