/*
 * Turns a date into text for file names by replacing the colons of its ISO 8601 form.
 */
#include "TovuCore/Diagnostics/FileStamp.h"

#include "TovuPlatform/json/Iso8601.h"

#include <algorithm>

namespace tovu {

std::string fileStamp(Date date) {
    std::string text = platform::iso8601String(date, 3);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

}  // namespace tovu
