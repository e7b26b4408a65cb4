#pragma once

#include <string>

namespace tovu {

// The display name of this device, as the host application sets it. The note history writes it
// into this device's names file, where other devices read it beside its versions.
struct TovuDevice {
    // "another device" until the host sets a name.
    static std::string name();
    static void setName(std::string name);
};

}  // namespace tovu
