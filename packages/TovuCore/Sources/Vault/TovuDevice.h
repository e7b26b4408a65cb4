#pragma once

#include <string>
#include <string_view>

namespace tovu {

// This device as deletion records and the note history name it: an identity, so that only the
// device that deleted an item offers to restore it from its trash, and a display name that other
// devices show.
struct TovuDevice {
    static constexpr std::string_view idKey = "TovuDeviceID";
    static constexpr std::string_view unnamed = "another device";

    // The identity kept in the standard user defaults, made (a random UUID) on first use.
    static std::string id();

    // The display name the host set; "another device" until it does. Any thread may use it.
    static std::string name();
    static void setName(std::string name);
};

}  // namespace tovu
