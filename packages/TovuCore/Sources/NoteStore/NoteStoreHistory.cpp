/*
 * Holds the process-wide lookup and capture switch as one locked pair, so that capturing never
 * mixes values from two installs.
 */
#include "TovuCore/NoteStore/NoteStoreHistory.h"

#include "TovuPlatform/base/Locked.h"

namespace tovu {

namespace {

struct Installed {
    NoteStoreHistory::Lookup lookup;
    std::function<bool()> isCaptureEnabled;
};

Locked<Installed>& installed() {
    static Locked<Installed> value;
    return value;
}

// Before install the switch is an empty function, which would throw if called; it counts as off.
bool isCaptureEnabled(const std::function<bool()>& switchOf) { return switchOf && switchOf(); }

}  // namespace

void NoteStoreHistory::install(Lookup lookup, std::function<bool()> isCaptureEnabled) {
    installed().withLock([&](Installed& value) { value = {std::move(lookup), std::move(isCaptureEnabled)}; });
}

std::shared_ptr<NoteStoreHistory> NoteStoreHistory::capturing(const std::filesystem::path& vaultRoot) {
    // Copied so that the lookup and the switch run with the lock released.
    const Installed current = installed().withLock([](const Installed& value) { return value; });
    if (!isCaptureEnabled(current.isCaptureEnabled) || !current.lookup) return nullptr;
    auto history = current.lookup(vaultRoot);
    if (!isCaptureEnabled(current.isCaptureEnabled)) return nullptr;
    return history;
}

}  // namespace tovu
