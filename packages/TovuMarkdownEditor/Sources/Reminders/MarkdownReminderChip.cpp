/*
 * Words, caches and measures the text of a reminder chip. label() picks the moment to show, has it
 * worded and appends the repeat's title from shortTitle(); the constructor takes a finished label
 * and fixes the chip's width from it. The label cache is shared by all callers and guarded by one
 * lock.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"

#include "TovuMarkdown/Reminders/MarkdownReminderWording.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace tovu {
namespace {

// Guards the map behind labels(); hold it for as long as a reference or iterator into the map is
// in use.
std::mutex labelLock;

std::unordered_map<std::string, std::string>& labels() {
    // Allocated once and never freed, so the map is not torn down by static destruction while
    // something may still ask for a label at exit.
    static auto* cache = new std::unordered_map<std::string, std::string>();
    return *cache;
}

// The cache key: every field of the reminder, the year, the checked day.
std::string labelKey(const MarkdownReminder& reminder, int64_t year,
                     const std::optional<MarkdownReminder::Day>& checked) {
    nlohmann::json json = reminder;
    std::string key = json.dump();
    key += '|' + std::to_string(year) + '|';
    // Without a checked day the key ends at the second bar, so the open and the checked label of
    // one reminder never share an entry.
    if (checked) key += checked->iso();
    return key;
}

std::string threeLetters(MarkdownReminder::Weekday day) {
    return std::string(MarkdownWeekdays::name(day).substr(0, 3));
}

}  // namespace

MarkdownReminderChip::MarkdownReminderChip(MarkdownReminder reminder, std::string label, ui::Font font)
    : reminder_(std::move(reminder)), label_(std::move(label)), font_(std::move(font)) {
    // Measured with the smaller label font, not with font_: text 61.3 wide gives 62 + 16 = 78.
    width_ = std::ceil(labelFont().width(platform::toUTF16(label_))) + 16;
}

ui::Font MarkdownReminderChip::labelFont() const {
    return ui::Font::system(font_.pointSize() * 0.88, ui::FontWeight::medium, false, font_.backend());
}

std::string MarkdownReminderChip::shortTitle(const MarkdownReminder::Recurrence& recurrence) {
    using R = MarkdownReminder::Recurrence;
    // Yields a title for the simple repeats and nullopt for the rest, which then fall back to the
    // full description.
    std::optional<std::string> title = std::visit(
        [](const auto& rule) -> std::optional<std::string> {
            using T = std::decay_t<decltype(rule)>;
            // Decided at compile time, so `every` is not read for this rule type.
            if constexpr (std::is_same_v<T, R::Weekdays>) {
                return "Weekdays";
            } else {
                // The short names are only true for an interval of one; every second week must not
                // read "Weekly".
                if (rule.every != 1) return std::nullopt;
                if constexpr (std::is_same_v<T, R::Daily>) return "Daily";
                if constexpr (std::is_same_v<T, R::Yearly>) return "Yearly";
                if constexpr (std::is_same_v<T, R::Weekly>) {
                    if (rule.on.empty()) return "Weekly";
                    std::string days;
                    // Follows the order of rule.on, with a comma before each day but the first.
                    for (auto day : rule.on) days += (days.empty() ? "" : ", ") + threeLetters(day);
                    return days;
                }
                if constexpr (std::is_same_v<T, R::Monthly>) {
                    if (!rule.day) return "Monthly";
                    return "Monthly, " + R::ordinalNumber(*rule.day);
                }
                if constexpr (std::is_same_v<T, R::MonthlyWeekday>) {
                    // An ordinal of -1 stands for the last such weekday of the month, as in
                    // "Monthly, last Fri".
                    const std::string which = rule.ordinal == -1 ? "last" : R::ordinalNumber(rule.ordinal);
                    return "Monthly, " + which + " " + threeLetters(rule.weekday);
                }
                return std::nullopt;
            }
        },
        recurrence.rule);
    if (title) return *title;
    std::string description = recurrence.description();
    // Capitalizes the first byte only. The cast to unsigned char in the next line is needed
    // because toupper is undefined for negative values.
    if (!description.empty())
        description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
    return description;
}

std::string MarkdownReminderChip::label(const MarkdownReminder& reminder, std::optional<MarkdownReminder::Day> checked,
                                        Date now, const platform::Calendar& calendar) {
    const std::string key = labelKey(reminder, MarkdownReminder::Day::from(now, calendar).year, checked);
    {
        std::lock_guard lock(labelLock);
        auto found = labels().find(key);
        if (found != labels().end()) return found->second;
    }
    std::string prefix;
    MarkdownReminder::Moment moment;
    // A checked day wins over everything else: the snooze and the done day are ignored, and the
    // reminder's own time is kept.
    if (checked) {
        prefix = "\u2713 ";
        moment = {*checked, reminder.time};
    } else {
        MarkdownReminder::Day day = reminder.day;
        if (reminder.done) {
            // Looks for the next occurrence from the day after the done one: a daily reminder done
            // on the 5th is searched from the 6th. If there is no later day or occurrence, the
            // reminder's own day stays.
            auto after = reminder.done->adding(1);
            if (auto next = after ? reminder.occurrenceOnOrAfter(*after) : std::nullopt) day = *next;
        }
        if (reminder.snooze) {
            prefix = "Snoozed to ";
            moment = *reminder.snooze;
        } else {
            moment = {day, reminder.time};
        }
    }
    std::string text = prefix + MarkdownReminderWording::text(moment, calendar, now);
    if (reminder.recurrence) text += "  \u21BB " + shortTitle(*reminder.recurrence);
    // Two threads can miss the same key and both word the label; the second then stores an equal
    // text over the first.
    std::lock_guard lock(labelLock);
    // Tested before the insertion, so the map can reach 513 entries; the next new label empties it
    // and is then the only one.
    if (labels().size() > 512) labels().clear();
    labels()[key] = text;
    return text;
}

size_t MarkdownReminderChip::cachedLabelCount() {
    std::lock_guard lock(labelLock);
    return labels().size();
}

}  // namespace tovu
