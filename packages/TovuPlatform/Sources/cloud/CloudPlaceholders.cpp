/*
 * Converts between file names and their placeholder names, and passes download requests to one
 * process-wide handler. The two handler functions share a mutex-guarded slot, so they may be
 * called from different threads.
 */
#include "TovuPlatform/cloud/CloudPlaceholders.h"

#include "TovuPlatform/text/Graphemes.h"

#include <memory>
#include <mutex>

namespace tovu::platform {
namespace {

using Handler = std::function<void(const std::filesystem::path&)>;

struct HandlerBox {
    std::mutex mutex;
    std::shared_ptr<const Handler> handler;
};

HandlerBox& handlerBox() {
    // Deliberately never destroyed, so a request made during static destruction still finds a live
    // mutex.
    static HandlerBox& box = *new HandlerBox();
    return box;
}

}  // namespace

std::string cloudPlaceholderName(std::string_view name) {
    std::string placeholder;
    placeholder.reserve(cloudPlaceholderPrefix.size() + name.size() + cloudPlaceholderSuffix.size());
    placeholder.append(cloudPlaceholderPrefix).append(name).append(cloudPlaceholderSuffix);
    return placeholder;
}

std::optional<std::string> nameStandingFor(std::string_view name) {
    if (!name.starts_with(cloudPlaceholderPrefix) || !name.ends_with(cloudPlaceholderSuffix)) return std::nullopt;
    // The dot and the suffix must be characters of their own, not the start of a cluster that a
    // combining mark extends.
    const std::size_t suffixStart = name.size() - cloudPlaceholderSuffix.size();
    // The size test comes first and keeps the substr length below from wrapping: ".icloud" has
    // suffixStart 0. ".a.icloud" is 9 bytes with suffixStart 2, giving "a".
    if (name.size() <= cloudPlaceholderSuffix.size() + 1 || !isGraphemeBoundary(name, 1) ||
        !isGraphemeBoundary(name, suffixStart) || graphemeCount(name) <= 8) {
        return std::nullopt;
    }
    return std::string(name.substr(1, suffixStart - 1));
}

void requestCloudDownload(const std::filesystem::path& item) {
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(handlerBox().mutex);
        handler = handlerBox().handler;
    }
    // Called with the lock released, so a handler may itself install another; the shared copy
    // keeps it alive if it is replaced meanwhile.
    if (handler) (*handler)(item);
}

void setCloudDownloadHandler(std::function<void(const std::filesystem::path&)> handler) {
    std::lock_guard lock(handlerBox().mutex);
    handlerBox().handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

}  // namespace tovu::platform
