#include "TovuPlatform/watch/FileEventStream.h"

#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tovu::platform {
namespace {

constexpr std::uint32_t changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool isSameOrBelow(const std::string& path, const std::string& folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

struct FileEventStream::Delivery {
    std::atomic<bool> active{true};
    Handler handler;
};

// The inotify instance and which folder each of its watches stands for. Only the constructor and
// then the reading thread touch it, with the pool's threads while watchBelowRoot() runs on one of
// them.
struct FileEventStream::Watches {
    using Report = std::function<void(std::string)>;

    FileDescriptor inotify;
    std::string root;
    int rootWatch = -1;
    std::unordered_map<int, std::string> folders;
    std::unordered_map<std::string, int> descriptors;
    std::atomic<std::size_t> watched{0};
    std::atomic<std::size_t> unwatched{0};
    std::mutex adding;

    enum class Added { fresh, known, failed };

    Added watch(const std::string& folder, std::uint32_t mask) {
        const int descriptor = ::inotify_add_watch(inotify.get(), folder.c_str(), mask);
        if (descriptor < 0) {
            return Added::failed;
        }
        // Only watchBelowRoot() adds watches from several threads at once.
        std::lock_guard guard(adding);
        auto [place, fresh] = folders.try_emplace(descriptor, folder);
        if (!fresh && place->second == folder) {
            return Added::known;
        }
        if (!fresh) {
            // The same folder under a new name: it was moved without our seeing where from.
            eraseDescriptor(place->second, descriptor);
            place->second = folder;
        }
        descriptors[folder] = descriptor;
        watched = folders.size();
        return Added::fresh;
    }

    // Watches `top` and the folders below it. With a report, every item found is reported, for
    // items that appeared before their folder was watched; folders watched already are passed
    // over unless `descendKnown` asks to look for unwatched ones below them.
    void watchTree(const std::string& top, const Report* report, bool descendKnown) {
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            const std::string folder = std::move(stack.back());
            stack.pop_back();
            const Added added = watch(folder, changes | IN_DONT_FOLLOW);
            if (added == Added::failed) {
                ++unwatched;
                continue;
            }
            if (added == Added::known && !descendKnown) {
                continue;
            }
            listInto(folder, report, stack);
        }
    }

    // Every folder below the root that has no watch yet gets one. The root is listed as given,
    // also when it is a link to the vault's folder; nothing below it is followed. The folders of
    // one depth are watched and listed side by side on the shared pool (a vault's thousands of
    // folders take most of a session's start otherwise); each is watched before it is listed, so
    // that what appears in it meanwhile is either listed or reported.
    void watchBelowRoot() {
        std::vector<std::string> depth;
        listInto(root, nullptr, depth, SymbolicLinks::follow);
        while (!depth.empty()) {
            std::vector<std::vector<std::string>> below(depth.size());
            concurrentPerform(depth.size(), [&](std::size_t index) {
                if (watch(depth[index], changes | IN_DONT_FOLLOW) == Added::failed) {
                    ++unwatched;
                    return;
                }
                listInto(depth[index], nullptr, below[index]);
            });
            depth.clear();
            for (auto& folders : below) {
                for (auto& folder : folders) {
                    depth.push_back(std::move(folder));
                }
            }
        }
    }

    void listInto(const std::string& folder, const Report* report, std::vector<std::string>& stack,
                  SymbolicLinks links = SymbolicLinks::describe) {
        std::vector<DirectoryEntry> entries;
        try {
            entries = directoryEntries(folder, links);
        } catch (const FileError&) {
            return;  // gone again, or unreadable: its own events tell the rest
        }
        for (const auto& entry : entries) {
            std::string path = joined(folder, entry.name);
            if (entry.kind == ItemKind::directory) {
                stack.push_back(path);
            }
            if (report) {
                (*report)(std::move(path));
            }
        }
    }

    void unwatchTree(const std::string& top) {
        for (auto it = descriptors.begin(); it != descriptors.end();) {
            if (isSameOrBelow(it->first, top)) {
                ::inotify_rm_watch(inotify.get(), it->second);
                folders.erase(it->second);
                it = descriptors.erase(it);
            } else {
                ++it;
            }
        }
        watched = folders.size();
    }

    // A folder removed and made again under its name has a new watch by the time the old one's
    // end is read; the name must stay with the new one.
    void eraseDescriptor(const std::string& folder, int descriptor) {
        if (const auto found = descriptors.find(folder); found != descriptors.end() && found->second == descriptor) {
            descriptors.erase(found);
        }
    }

    void forget(int descriptor) {
        if (auto found = folders.find(descriptor); found != folders.end()) {
            eraseDescriptor(found->second, descriptor);
            folders.erase(found);
            watched = folders.size();
        }
    }

    // Handles one event; sets `overflowed` when the kernel dropped events.
    void handle(const inotify_event& event, const Report& report, bool& overflowed) {
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed = true;
            return;
        }
        const auto found = folders.find(event.wd);
        if (found == folders.end()) {
            return;
        }
        if (event.mask & IN_IGNORED) {
            forget(event.wd);
            return;
        }
        if (event.len == 0) {
            // About the watched folder itself; its parent's watch reports it, except for the root.
            if (event.wd == rootWatch && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                report(root);
            }
            return;
        }
        std::string path = joined(found->second, event.name);
        report(path);
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM) {
                unwatchTree(path);
            }
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                watchTree(path, &report, false);
            }
        }
    }
};

FileEventStream::FileEventStream(std::filesystem::path root, Options options, WorkQueue& queue, Handler handler)
    : root_(std::move(root)),
      options_(options),
      queue_(queue),
      delivery_(std::make_shared<Delivery>()),
      watches_(std::make_unique<Watches>()) {
    delivery_->handler = std::move(handler);
    if (options_.ignoreOwnChanges) {
        ownChanges_.emplace();
    }
    Watches& watches = *watches_;
    watches.root = root_.native();
    watches.inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watches.inotify) {
        throw FileError::fromErrno(errno, "watch", root_, true);
    }
    if (watches.watch(watches.root, changes) == Watches::Added::failed) {
        throw FileError::fromErrno(errno, "watch", root_, true);
    }
    watches.rootWatch = watches.descriptors.at(watches.root);
    watches.watchBelowRoot();
    stopSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopSignal_ < 0) {
        throw FileError::fromErrno(errno, "watch", root_, true);
    }
}

FileEventStream::~FileEventStream() {
    stop();
    if (stopSignal_ >= 0) {
        ::close(stopSignal_);
    }
}

void FileEventStream::start() {
    if (reader_.joinable() || !delivery_->active) {
        return;
    }
    reader_ = std::thread([this] { run(); });
}

void FileEventStream::stop() {
    delivery_->active = false;
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(stopSignal_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
}

std::size_t FileEventStream::watchedFolderCount() const { return watches_->watched; }

std::size_t FileEventStream::unwatchedFolderCount() const { return watches_->unwatched; }

void FileEventStream::run() {
    using SteadyClock = std::chrono::steady_clock;
    Watches& watches = *watches_;
    std::vector<std::string> pending;
    std::unordered_set<std::string> seen;
    std::optional<SteadyClock::time_point> lastDelivery;
    std::optional<SteadyClock::time_point> deliverAt;

    const auto deliver = [&] {
        if (pending.empty()) {
            return;
        }
        queue_.async([delivery = delivery_, batch = std::move(pending)]() mutable {
            if (delivery->active) {
                delivery->handler(std::move(batch));
            }
        });
        pending.clear();
        seen.clear();
        lastDelivery = SteadyClock::now();
        deliverAt.reset();
    };
    const Watches::Report report = [&](std::string path) {
        if (options_.ignoreOwnChanges && isOwnChange(path)) {
            return;
        }
        if (!seen.insert(path).second) {
            return;
        }
        pending.push_back(std::move(path));
        if (pending.size() >= std::max<std::size_t>(options_.maximumBatch, 1)) {
            deliver();
        }
    };

    alignas(inotify_event) char buffer[64 * 1024];
    pollfd sources[2] = {{watches.inotify.get(), POLLIN, 0}, {stopSignal_, POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (deliverAt) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deliverAt - SteadyClock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
        }
        if (::poll(sources, 2, timeout) < 0 && errno != EINTR) {
            return;
        }
        if (sources[1].revents != 0) {
            return;
        }
        if (sources[0].revents & POLLIN) {
            bool overflowed = false;
            for (;;) {
                const ssize_t length = ::read(watches.inotify.get(), buffer, sizeof buffer);
                if (length <= 0) {
                    break;
                }
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    watches.handle(*event, report, overflowed);
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (overflowed) {
                // Whatever was gathered is covered by the root; folders made meanwhile get watches.
                pending.clear();
                seen.clear();
                pending.push_back(watches.root);
                seen.insert(watches.root);
                watches.watchBelowRoot();
            }
        }
        if (!pending.empty()) {
            const auto now = SteadyClock::now();
            if (!deliverAt) {
                if (!lastDelivery || now - *lastDelivery >= options_.latency) {
                    deliver();
                } else {
                    deliverAt = *lastDelivery + options_.latency;
                }
            } else if (now >= *deliverAt) {
                deliver();
            }
        }
    }
}

}  // namespace tovu::platform
