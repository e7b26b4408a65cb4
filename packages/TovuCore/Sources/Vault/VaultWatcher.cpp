/*
 * Feeds a handler from a file event stream on one folder and keeps that stream's life in step with
 * a serial queue. start(), stop() and isWatching() run on the queue and wait for it, so they see
 * and change stream_ one at a time. The pointer doubles as the running flag: it is set once a
 * stream was both built and started, and stop() clears it.
 */
#include "TovuCore/Vault/VaultWatcher.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuPlatform/watch/FileEventStream.h"

#include <chrono>
#include <exception>

namespace tovu {

using platform::publicValue;

VaultWatcher::VaultWatcher(const std::filesystem::path& rootURL, double latency, Handler onChange)
    : rootURL_(platform::standardizedPath(rootURL)),
      latency_(latency),
      handler_(std::move(onChange)),
      queue_(std::make_unique<platform::SerialQueue>("com.tovu.vault-watcher")) {}

VaultWatcher::~VaultWatcher() {
    // Directly, not on the queue: once this returns no batch reaches the handler.
    stream_.reset();
}

void VaultWatcher::start() {
    queue_->sync([this] {
        if (stream_) {
            return;
        }
        // A negative latency counts as 0.
        const auto latency = std::chrono::duration_cast<platform::Clock::Duration>(
            std::chrono::duration<double>(std::max(latency_, 0.0)));
        std::unique_ptr<platform::FileEventStream> stream;
        try {
            stream = std::make_unique<platform::FileEventStream>(
                rootURL_, platform::FileEventStream::Options{.latency = latency}, *queue_, handler_);
        } catch (const std::exception&) {
            TovuLog::vault().error("Could not watch the vault at {}", publicValue(rootURL_.string()));
            return;
        }
        // The stream stays in a local until it has started: on a throw the local is destroyed and
        // stream_ remains null, so isWatching() answers false.
        try {
            stream->start();
        } catch (const std::exception&) {
            TovuLog::vault().error("Could not start watching the vault");
            return;
        }
        // Unwatched folders are only logged; the stream is kept all the same.
        if (const auto unwatched = stream->unwatchedFolderCount(); unwatched > 0) {
            TovuLog::vault().error("Could not watch {} folders of the vault at {}", unwatched,
                                   publicValue(rootURL_.string()));
        }
        stream_ = std::move(stream);
    });
}

void VaultWatcher::stop() {
    queue_->sync([this] { stream_.reset(); });
}

bool VaultWatcher::isWatching() const {
    return queue_->sync([this] { return stream_ != nullptr; });
}

}  // namespace tovu
