#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovu {

// The short id that names this machine in every history file, pack header and names file. Made
// once per machine and kept in "history-device.json" with the machine's identity, so a copy of the
// file on another machine yields a new id there.
struct HistoryDevice {
    // The id kept in `folder`, made and stored when there is none for this machine; never fails.
    static std::string identifier(const std::filesystem::path& folder);
    // Ten characters from an alphabet without l, o, 0 and 1.
    static std::string mint();
    // Non-empty, at most 32 characters, letters and numbers only: safe to put in a file name.
    static bool isValid(std::string_view id);
    // The machine's identity, "mac" when it cannot be read.
    static std::string hardwareKey();
};

}  // namespace tovu
