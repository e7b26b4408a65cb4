/*
 * Keeps one process-wide string map behind a mutex: setInfo replaces it whole, object copies one
 * value out.
 */
#include "TovuPlatform/bundle/MainBundle.h"

#include <mutex>

namespace tovu::platform::MainBundle {

namespace {

struct Info {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};

Info& info() {
    // Never deleted, so calls made during static destruction still find a live mutex and map.
    static Info* const shared = new Info();
    return *shared;
}

}  // namespace

void setInfo(std::map<std::string, std::string, std::less<>> values) {
    std::lock_guard lock(info().mutex);
    info().values = std::move(values);
}

std::optional<std::string> object(std::string_view key) {
    std::lock_guard lock(info().mutex);
    const auto found = info().values.find(key);
    return found != info().values.end() ? std::optional(found->second) : std::nullopt;
}

}  // namespace tovu::platform::MainBundle
