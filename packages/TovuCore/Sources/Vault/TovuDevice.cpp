/*
 * Provides the device's lasting identifier and its current name, the first kept in the user
 * defaults, the second only in memory behind a lock.
 */
#include "TovuCore/Vault/TovuDevice.h"

#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <optional>

namespace tovu {

namespace {

// Allocated once and never freed, so it can still be used while other statics are destroyed at
// exit.
Locked<std::string>& storedName() {
    static Locked<std::string>& name = *new Locked<std::string>{std::string(TovuDevice::unnamed)};
    return name;
}

}  // namespace

std::string TovuDevice::id() {
    static Locked<std::optional<std::string>>& made = *new Locked<std::optional<std::string>>();
    auto& defaults = platform::UserDefaults::standard();
    if (auto stored = defaults.string(idKey)) return *stored;
    // Callers that find nothing stored meet at this lock: the first makes the identifier and the
    // rest get the same one, even when storing it fails.
    return made.withLock([&](std::optional<std::string>& value) {
        if (!value) {
            value = platform::Uuid::random().uuidString();
            try {
                defaults.set(idKey, *value);
            } catch (const platform::FileError&) {
                // Kept for this process; the next one tries to store it again.
            }
        }
        return *value;
    });
}

std::string TovuDevice::name() {
    return storedName().withLock([](const std::string& name) { return name; });
}

void TovuDevice::setName(std::string name) {
    storedName().withLock([&](std::string& stored) { stored = std::move(name); });
}

}  // namespace tovu
