#include "TovuPlatform/libraries/LibraryLoading.h"

#include "TovuPlatform/log/Logger.h"

#include <set>

namespace tovu::platform::detail {

void logUnavailable(const MediaLibraryError& error) {
    static std::mutex mutex;
    // Never destroyed: a pool thread may report while the exit handlers run.
    static auto& logged = *new std::set<std::string>;
    {
        const std::lock_guard lock(mutex);
        if (!logged.insert(error.what()).second) return;
    }
    static const Logger* const log = new Logger("app.tovu.mac", "media");
    log->error("{}", publicValue(std::string(error.what())));
}

}  // namespace tovu::platform::detail
