#pragma once

#include <string>
#include <string_view>

namespace tovu::testing {

// Makes a time zone and a locale the process's current ones for the life of the object, so that
// dates format the same on every machine; the previous ones come back afterwards.
class PinnedTimeZone {
public:
    PinnedTimeZone(std::string_view timeZone, std::string_view locale = "en_US");
    ~PinnedTimeZone();
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    std::string previousTimeZone_;
    std::string previousLocale_;
};

}  // namespace tovu::testing
