#pragma once

#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include <string_view>
#include <vector>

// Ready-made reminder tokens for what the user types after "@": day words ("tomorrow", "fri",
// "mar 15", "3/15", "in 3 days", "next week"), a time at the end of them ("5pm", "at 9:30",
// "noon") and a repeat ("every week", "daily"). Each item inserts a whole token and is titled with
// the day's label and its date, time and repeat in the current locale. Stateless; the results
// depend on the arguments and, for titles, on the locale.
namespace tovu::platform {
class Calendar;
}

namespace tovu::MarkdownReminderSuggestions {

// At most six items, each with the token as text and subtitle.
std::vector<MarkdownCompletionItem> items(std::string_view query, Date now, const platform::Calendar& calendar,
                                          bool twelveHour);

// The lists of a step-by-step entry, for a host that drives one with the items' actions.
std::vector<MarkdownCompletionItem> startItems(std::string_view query, Date now, const platform::Calendar& calendar,
                                               bool twelveHour);
std::vector<MarkdownCompletionItem> stepItems(const MarkdownReminder& reminder);
std::vector<MarkdownCompletionItem> repeatItems(const MarkdownReminder& reminder);

}  // namespace tovu::MarkdownReminderSuggestions
