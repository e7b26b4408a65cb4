/*
 * Keeps a folder's file list current by listing on a background pool and handing the result back
 * to the main queue. `start` subscribes to change notifications and triggers the first `reload`;
 * later ones come from matching notifications or from callers. Every reload takes a new generation
 * number, and `publish` drops a result whose number is no longer the latest. Queued work and the
 * observer hold the model weakly, so neither keeps it alive.
 */
#include "TovuCore/Sidebar/FolderFilesModel.h"

#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"

namespace tovu {

// Uses `new` because `make_shared` cannot reach the private constructor. The model must be owned
// by a shared pointer, since `start` and `reload` call `weak_from_this`.
std::shared_ptr<FolderFilesModel> FolderFilesModel::make(const std::filesystem::path& rootURL, std::string folder,
                                                         VaultLayout layout, bool includesSubfolders,
                                                         Services services) {
    return std::shared_ptr<FolderFilesModel>(
        new FolderFilesModel(rootURL, std::move(folder), std::move(layout), includesSubfolders, std::move(services)));
}

std::shared_ptr<FolderFilesModel> FolderFilesModel::started(const std::filesystem::path& rootURL, std::string folder,
                                                            VaultLayout layout, bool includesSubfolders,
                                                            Services services) {
    auto model = make(rootURL, std::move(folder), std::move(layout), includesSubfolders, std::move(services));
    // Cannot move into the constructor, where `weak_from_this` is still empty and results would
    // find no model.
    model->start();
    return model;
}

FolderFilesModel::FolderFilesModel(const std::filesystem::path& rootURL, std::string folder, VaultLayout layout,
                                   bool includesSubfolders, Services services)
    : rootURL_(platform::standardizedPath(rootURL)),
      folder_(std::move(folder)),
      includesSubfolders_(includesSubfolders),
      layout_(std::move(layout)),
      services_(std::move(services)) {
    // Filling the gaps here lets the other methods use the services without null checks.
    if (!services_.listing) {
        services_.listing = [](const std::string& folder, const std::filesystem::path& root, const VaultLayout& layout,
                               bool includingSubfolders) {
            return VaultFileListing::files(folder, root, layout, includingSubfolders);
        };
    }
    if (!services_.notifications) services_.notifications = &platform::NotificationCenter::defaultCenter();
    if (!services_.mainQueue) services_.mainQueue = &platform::MainQueue::shared();
    if (!services_.background) services_.background = &platform::ThreadPool::shared();
}

FolderFilesModel::~FolderFilesModel() {
    if (observer_) {
        services_.notifications->removeObserver(*observer_);
    }
}

std::filesystem::path FolderFilesModel::directoryPath() const {
    return folder_.empty() ? rootURL_ : platform::standardizedPath(rootURL_ / folder_);
}

void FolderFilesModel::start() {
    // A second `start` adds no second observer; it only lists again.
    if (!observer_) {
        const std::string directory = directoryPath().native();
        const bool subfolders = includesSubfolders_;
        std::weak_ptr<FolderFilesModel> weakModel = weak_from_this();
        observer_ = services_.notifications->addObserver(
            std::string(VaultFileListing::didChangeNotification), nullptr,
            [weakModel, directory, subfolders](const platform::Notification& notification) {
                std::vector<std::string> paths;
                const auto found = notification.userInfo.find(VaultFileListing::pathsKey);
                if (found != notification.userInfo.end() && found->is_array()) {
                    for (const auto& path : *found) {
                        if (!path.is_string()) {
                            // One entry that is no string discards the whole list, leaving
                            // `touches` the same empty list as a notification without paths.
                            paths.clear();
                            break;
                        }
                        paths.push_back(path.get<std::string>());
                    }
                }
                if (!VaultFileListing::touches(paths, directory, subfolders)) {
                    return;
                }
                if (const auto model = weakModel.lock()) {
                    model->reload();
                }
            });
    }
    reload();
}

void FolderFilesModel::reload() {
    // With reloads 1 and 2 in flight, only the result numbered 2 is published, whichever finishes
    // first.
    const std::uint64_t generation = ++generation_;
    ++readCount_;
    std::weak_ptr<FolderFilesModel> weakModel = weak_from_this();
    // Copies everything the listing needs, so the background thread never touches the model's
    // members.
    services_.background->async([weakModel, generation, listing = services_.listing, folder = folder_, layout = layout_,
                                 subfolders = includesSubfolders_, root = rootURL_, mainQueue = services_.mainQueue] {
        auto files = listing(folder, root, layout, subfolders);
        mainQueue->async([weakModel, generation, files = std::move(files)]() mutable {
            if (const auto model = weakModel.lock()) {
                model->publish(generation, std::move(files));
            }
        });
    });
}

void FolderFilesModel::publish(std::uint64_t generation, std::vector<VaultFile> files) {
    if (generation != generation_) {
        return;
    }
    bool changed = false;
    if (files != files_) {
        files_ = std::move(files);
        changed = true;
    }
    // The first listing of an empty folder equals the initial empty list, so becoming loaded must
    // count as a change of its own, or `onChange_` would not be called.
    if (!isLoaded_) {
        isLoaded_ = true;
        changed = true;
    }
    if (changed && onChange_) {
        onChange_();
    }
}

}  // namespace tovu
