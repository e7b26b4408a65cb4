#pragma once

#include "TovuPlatform/base/Date.h"

#include <string>

namespace tovu {

// A time as diagnostic file names carry it: ISO 8601 in UTC with milliseconds and every ":" a
// "-" ("2026-01-05T10-20-30.123Z"), so that names sort like the times.
std::string fileStamp(Date date);

}  // namespace tovu
