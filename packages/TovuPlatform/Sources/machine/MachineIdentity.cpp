/*
 * Finds the machine's id by trying files in order and taking the first that holds a valid one. A
 * missing, malformed or all-zero file only moves the search on to the next.
 */
#include "TovuPlatform/machine/MachineIdentity.h"

#include <algorithm>

#include "TovuPlatform/fs/Files.h"

namespace tovu::platform {

std::optional<std::string> machineIdentifier(std::initializer_list<std::filesystem::path> candidates) {
    for (const auto& path : candidates) {
        std::string text;
        try {
            text = readFile(path);
        } catch (const std::exception&) {
            continue;
        }
        // The length check below counts every character, so a final newline would turn a good id
        // into 33 characters and reject it.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        const bool valid = text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                           });
        // An all-zero or empty id marks an image that has not been given its own yet.
        if (valid && text != std::string(32, '0')) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> machineIdentifier() {
    return machineIdentifier({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

}  // namespace tovu::platform
