#pragma once

#include "TovuCore/Vault/VaultFile.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/notifications/NotificationCenter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
class ThreadPool;
}  // namespace tovu::platform

namespace tovu {

// What a folder files model runs on; what is left out is the process's own.
struct FolderFilesServices {
    using Listing = std::function<std::vector<VaultFile>(const std::string& folder, const std::filesystem::path& root,
                                                         const VaultLayout& layout, bool includingSubfolders)>;

    Listing listing;
    platform::NotificationCenter* notifications = nullptr;
    platform::MainQueue* mainQueue = nullptr;
    platform::ThreadPool* background = nullptr;
};

// The list of non-note files of one vault folder (with or without its subfolders) that the user
// interface shows, kept current: it lists the folder in the background, publishes the result on
// the main thread, and lists again whenever "TovuVaultFilesDidChange" names a path in the folder.
// Only the newest listing is ever published, and an unchanged one publishes nothing. Lives on the
// main thread; the UI layer's RowListModel shows its files.
class FolderFilesModel : public std::enable_shared_from_this<FolderFilesModel> {
public:
    using Listing = FolderFilesServices::Listing;
    using Services = FolderFilesServices;

    // Lists nothing and observes nothing yet.
    static std::shared_ptr<FolderFilesModel> make(const std::filesystem::path& rootURL, std::string folder,
                                                  VaultLayout layout, bool includesSubfolders, Services services = {});
    // Made and started.
    static std::shared_ptr<FolderFilesModel> started(const std::filesystem::path& rootURL, std::string folder,
                                                     VaultLayout layout, bool includesSubfolders,
                                                     Services services = {});
    ~FolderFilesModel();
    FolderFilesModel(const FolderFilesModel&) = delete;
    FolderFilesModel& operator=(const FolderFilesModel&) = delete;

    // Observes the change notification (once) and lists the folder.
    void start();
    // Lists the folder again; the result arrives later on the main thread.
    void reload();

    // Called on the main thread after `files` or `isLoaded` changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const std::vector<VaultFile>& files() const { return files_; }
    bool isLoaded() const { return isLoaded_; }
    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::string& folder() const { return folder_; }
    bool includesSubfolders() const { return includesSubfolders_; }
    // Listings started since construction.
    std::int64_t readCount() const { return readCount_; }

private:
    FolderFilesModel(const std::filesystem::path& rootURL, std::string folder, VaultLayout layout,
                     bool includesSubfolders, Services services);

    std::filesystem::path directoryPath() const;
    void publish(std::uint64_t generation, std::vector<VaultFile> files);

    std::filesystem::path rootURL_;
    std::string folder_;
    bool includesSubfolders_;
    VaultLayout layout_;
    Services services_;
    std::optional<platform::NotificationCenter::Token> observer_;
    std::uint64_t generation_ = 0;
    std::int64_t readCount_ = 0;
    std::vector<VaultFile> files_;
    bool isLoaded_ = false;
    std::function<void()> onChange_;
};

}  // namespace tovu
