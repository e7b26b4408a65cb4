#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::platform {
class FileEventStream;
class SerialQueue;
}  // namespace tovu::platform

namespace tovu {

// Tells its owner which paths inside a vault changed on disk, in batches of absolute paths, as the
// file system reports them: nothing is filtered, sorted or told apart, except that this process's
// own changes are left out. The handler runs on the watcher's own serial queue
// "com.tovu.vault-watcher", one batch after another.
class VaultWatcher {
public:
    using Handler = std::function<void(std::vector<std::string> paths)>;

    // Keeps the standardized root, the latency in seconds and the handler; watches nothing yet.
    VaultWatcher(const std::filesystem::path& rootURL, double latency, Handler onChange);
    ~VaultWatcher();
    VaultWatcher(const VaultWatcher&) = delete;
    VaultWatcher& operator=(const VaultWatcher&) = delete;

    // Both wait until their work has run on the watcher's queue, so never call them from the
    // handler. A failed start is logged and leaves the watcher stopped; a later start tries again.
    // Changes made while stopped are never reported.
    void start();
    void stop();

    bool isWatching() const;

private:
    std::filesystem::path rootURL_;
    double latency_;
    Handler handler_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<platform::FileEventStream> stream_;  // only touched on queue_
};

}  // namespace tovu
