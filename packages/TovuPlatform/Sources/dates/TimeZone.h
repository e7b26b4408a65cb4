#pragma once

#include <string>
#include <string_view>

namespace tovu::platform {

// A time zone by its IANA identifier, backed by ICU's zone data.
class TimeZone {
public:
    // The device's zone: ICU's default, which follows TZ and /etc/localtime.
    static TimeZone current();
    // Makes `identifier` the device's zone for this process (tests pin it this way).
    static void setCurrent(std::string_view identifier);
    // An unknown identifier gives ICU's unknown zone, which behaves as UTC.
    static TimeZone named(std::string_view identifier);

    const std::string& identifier() const { return identifier_; }

    friend bool operator==(const TimeZone&, const TimeZone&) = default;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

// The user's locale: ICU's default, which follows LANG and LC_ALL. Identifiers are ICU's
// ("en_US", "de_DE").
std::string currentLocaleIdentifier();
void setCurrentLocaleIdentifier(std::string_view identifier);

}  // namespace tovu::platform
