/*
 * Holds the device name in one process-wide locked string, created on first use; name returns a
 * copy, so no reference outlives the lock.
 */
#include "TovuCore/NoteStore/TovuDevice.h"

#include "TovuPlatform/base/Locked.h"

namespace tovu {

namespace {

Locked<std::string>& storedName() {
    static Locked<std::string> name("another device");
    return name;
}

}  // namespace

std::string TovuDevice::name() {
    return storedName().withLock([](const std::string& name) { return name; });
}

void TovuDevice::setName(std::string name) {
    storedName().withLock([&](std::string& stored) { stored = std::move(name); });
}

}  // namespace tovu
