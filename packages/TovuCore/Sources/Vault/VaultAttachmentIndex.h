#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// Which vault file an embed name means, without walking the vault for every lookup: the
// lower-cased file name of every non-note file, mapped to the vault-relative paths that carry it,
// nearest the root first. One index per vault in the process, built in the background on the
// first lookup and kept current by inserts and changed paths afterwards.
class VaultAttachmentIndex : public std::enable_shared_from_this<VaultAttachmentIndex> {
public:
    using Work = std::function<void()>;
    using Schedule = std::function<void(Work)>;

    static constexpr std::string_view didChangeNotification = "TovuVaultAttachmentIndexDidChange";

    // An empty schedule runs builds on the shared thread pool. The vault session owns the index of
    // its vault; held by a shared pointer, background builds and notifications keep it alive while
    // they run.
    explicit VaultAttachmentIndex(const std::filesystem::path& rootURL, Schedule schedule = {});
    VaultAttachmentIndex(const VaultAttachmentIndex&) = delete;
    VaultAttachmentIndex& operator=(const VaultAttachmentIndex&) = delete;

    const std::filesystem::path& rootURL() const { return rootURL_; }

    // Never waits: none while unbuilt, and the first call starts the build.
    std::optional<std::string> lookup(std::string_view name);
    // Builds on the calling thread first when nothing is built.
    std::optional<std::string> path(std::string_view name);
    void buildIfNeeded();
    // Adds an embeddable path to a built index; posts nothing.
    void insert(std::string_view relativePath);
    // Brings the index up to date for these absolute paths; posts when something was added.
    void apply(const std::vector<std::string>& changedPaths);
    // Finished builds, for diagnostics.
    std::size_t walkCount();
    // Returns once no build runs, so that nothing of the vault stays open.
    void waitForBuild();

    // The path under which a vault-relative path is listed: none for notes, hidden items and
    // items in hidden folders; a placeholder is listed as the file it stands for.
    static std::optional<std::string> listedPath(std::string_view relativePath);
    // Order within one name: fewer components first, then case-insensitive, then exact order.
    static bool precedes(std::string_view a, std::string_view b);

private:
    using Map = std::unordered_map<std::string, std::vector<std::string>>;

    void build();
    Map walk() const;
    bool update(const std::vector<std::string>& changedPaths);
    std::optional<std::string> match(std::string_view name) const;  // under lock_
    void post();

    const std::filesystem::path rootURL_;
    const Schedule schedule_;
    std::mutex lock_;
    std::condition_variable built_;
    std::optional<Map> byName_;
    bool isBuilding_ = false;
    std::vector<std::string> changedDuringBuild_;
    std::size_t walkCount_ = 0;
};

}  // namespace tovu
