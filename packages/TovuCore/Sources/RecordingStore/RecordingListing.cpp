/*
 * Turns a session folder's name back into the moment it started by undoing the dash-for-colon
 * spelling; a name of another shape gives none.
 */
#include "TovuCore/RecordingStore/RecordingListing.h"

#include "TovuPlatform/json/Iso8601.h"

#include <algorithm>

namespace tovu::RecordingDirectoryName {

std::optional<Date> startDate(std::string_view name) {
    const std::size_t zone = name.find('Z');
    if (zone == std::string_view::npos) return std::nullopt;
    const std::string_view suffix = name.substr(zone + 1);
    if (!suffix.empty()) {
        // "-2" after the "Z" passes, while a bare "-" or "-2b" does not.
        if (suffix.size() < 2 || suffix.front() != '-') return std::nullopt;
        if (!std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    const std::string_view stamp = name.substr(0, zone);
    const std::size_t time = stamp.find('T');
    if (time == std::string_view::npos) return std::nullopt;
    std::string text(stamp.substr(0, time + 1));
    // Only dashes after the "T" become colons, since the date keeps its own:
    // "2025-03-04T09-10-11.250" becomes "2025-03-04T09:10:11.250".
    for (const char c : stamp.substr(time + 1)) text += c == '-' ? ':' : c;
    return platform::parseIso8601(text + "Z");
}

}  // namespace tovu::RecordingDirectoryName
