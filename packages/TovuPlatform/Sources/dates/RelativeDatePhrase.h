#pragma once

#include "TovuPlatform/base/Date.h"

#include <string>
#include <string_view>

namespace tovu::platform {

// How far `date` lies from `now`, in words of the locale and in the largest whole unit that fits,
// named where the language has a name for it: "yesterday", "3 days ago", "in 2 weeks".
std::string relativeDatePhrase(Date date, Date now, std::string_view localeIdentifier);

}  // namespace tovu::platform
