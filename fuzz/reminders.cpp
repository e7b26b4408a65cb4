// libFuzzer target of reminders. An input starting with "J" is coded JSON of a reminder (in or out
// of the text form's ranges); anything else is note text. Tokens are found and parsed, written
// back and parsed again, every reminder line gets every change, and the date arithmetic runs at
// days around its start. A token range outside the text, an edit outside it, a written token that
// reads back different, an occurrence outside years 1-9999 or one that is not on or after the day
// asked for stops the run.
#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Reminders/MarkdownReminderAgenda.h"
#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tovu;
using platform::Utf16Range;

void require(bool condition) {
    if (!condition) std::abort();
}

const platform::Calendar& calendar() {
    static const platform::Calendar berlin(platform::TimeZone::named("Europe/Berlin"), "en_US");
    return berlin;
}

Date now() { return Date::fromUnix(1772967600); }  // 2026-03-08T11:00:00Z

void checkArithmetic(const MarkdownReminder& reminder) {
    const int64_t start = reminder.day.daysSinceEpoch();
    for (const int64_t offset : {-400, -1, 0, 1, 31, 366, 4000}) {
        const auto x = MarkdownReminder::Day::fromDaysSinceEpoch(start + offset);
        if (const auto after = reminder.occurrenceOnOrAfter(x)) {
            require(after->isValid() && after->daysSinceEpoch() >= x.daysSinceEpoch());
            require(reminder.occurrenceOnOrBefore(*after) == after);
        }
        if (const auto before = reminder.occurrenceOnOrBefore(x)) {
            require(before->isValid() && before->daysSinceEpoch() <= std::min<int64_t>(x.daysSinceEpoch(), 2932896));
        }
    }
    (void)reminder.firstOpen();
    const auto fires = reminder.upcomingFireDates(now(), 4, {9, 0}, calendar());
    for (std::size_t i = 1; i < fires.size(); ++i) require(fires[i - 1].date < fires[i].date);
    if (const auto ticked = reminder.ticked(now(), calendar())) (void)ticked->unticked();
    (void)reminder.uncheckDate(now(), calendar());
    (void)reminder.remindingLater(MarkdownReminder::Later::oneWeek(), {reminder.day, reminder.time}, {9, 0}, now(),
                                  calendar());
    const std::string written = reminder.markdown(true);
    if (const auto again = MarkdownReminder::parse(written)) require(again->markdown(true) == written);
}

void checkEdit(const std::optional<MarkdownReminder::Edit>& edit, std::u16string_view text) {
    if (!edit) return;
    require(edit->range.location >= 0 && edit->range.length >= 0 &&
            edit->range.end() <= static_cast<int64_t>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == 'J') {
        try {
            const auto reminder = platform::parseJson(std::string_view(input).substr(1)).get<MarkdownReminder>();
            checkArithmetic(reminder);
            require(nlohmann::json(reminder).get<MarkdownReminder>() == reminder);
        } catch (const nlohmann::json::exception&) {
        } catch (const platform::JsonError&) {
        }
        return 0;
    }
    const std::u16string text = platform::toUTF16(input);
    const auto length = static_cast<int64_t>(text.size());
    for (const auto& token : MarkdownReminder::tokens(text)) {
        require(token.range.location >= 0 && token.range.end() <= length && token.range.length >= 4);
        const std::string written = platform::toUTF8(platform::substring(text, token.range));
        require(MarkdownReminder::parse(written).has_value() == token.reminder.has_value());
        if (!token.reminder) continue;
        for (const bool twelve : {false, true}) {
            const auto again = MarkdownReminder::parse(token.reminder->markdown(twelve));
            require(again.has_value());
            checkArithmetic(*again);
        }
    }
    if (length > 0) (void)MarkdownReminder::tokens(text, {length / 3, length / 3});

    const auto lines = MarkdownReminderLine::all(text);
    for (const auto& line : lines) {
        require(line.line >= 0);
        for (const auto& change :
             {MarkdownReminderLine::Change::complete(), MarkdownReminderLine::Change::reopen(),
              MarkdownReminderLine::Change::remove(), MarkdownReminderLine::Change::replace(line.reminder)}) {
            checkEdit(line.edit(change, text, now(), calendar()), text);
        }
        (void)line.completionUndo(now(), calendar());
        if (const auto range = line.lineRange(text)) require(range->end() <= length);
    }
    if (!lines.empty()) {
        const auto sections = MarkdownReminderAgenda::sections({{"note", lines}}, now(), {9, 0}, true, calendar());
        std::size_t count = 0;
        for (const auto& section : sections) count += section.items.size();
        require(count == lines.size());
    }
    return 0;
}
