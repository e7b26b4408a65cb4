#pragma once

#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <string_view>

// The two internet date-and-time forms that the sharing files and the share-link service use:
// with milliseconds ("2025-03-07T14:05:09.250Z", share records and service answers) and in whole
// seconds ("2025-03-07T14:05:09Z", shared-note bindings). Each reader refuses the other form.
namespace tovu::ShareDates {

std::string millisecondsText(Date date);
std::optional<Date> parseMilliseconds(std::string_view text);

std::string wholeSecondsText(Date date);
std::optional<Date> parseWholeSeconds(std::string_view text);

}  // namespace tovu::ShareDates
