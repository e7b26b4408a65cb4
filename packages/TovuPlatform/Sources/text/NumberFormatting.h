#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovu::platform {

// Ordinal numbers in the words of a locale ("1st", "22nd" in English, "1." in German); the plain
// number when the locale has no ordinal rules.
std::string ordinalString(std::int64_t number, std::string_view localeIdentifier);

// A file size as file browsers show it: decimal units (1 KB is 1,000 bytes), whole kilobytes,
// megabytes with one decimal and larger units with two, numbers in the locale's digits
// ("Zero KB", "1 byte", "999 bytes", "2 KB", "1.5 MB", "1.23 GB").
std::string byteCountString(std::int64_t bytes, std::string_view localeIdentifier);

// A distance in metres as a road distance in a locale, in the units its roads are signed in and
// rounded as they are, with abbreviated units ("350 m", "1.2 km"; "500 ft", "3.1 mi" in the US);
// none for a length that is not finite or below 0.
std::string roadDistanceString(double metres, std::string_view localeIdentifier);

}  // namespace tovu::platform
