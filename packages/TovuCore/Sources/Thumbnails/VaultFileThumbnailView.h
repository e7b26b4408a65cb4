#pragma once

#include "TovuCore/Thumbnails/VaultFileThumbnails.h"
#include "TovuCore/Vault/VaultFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovu::platform {
class MainQueue;
class ThreadPool;
}  // namespace tovu::platform

namespace tovu {

// What the thumbnail square of one vault file shows, and the task that fetches its picture: the
// model behind the square that the UI layer draws (ThumbnailSquare). It starts with no picture of
// its own and shows a cached one at once when there is one, else the symbol of the file's kind, or
// a cloud for a file whose contents are not here, until its task delivers. The task runs again
// whenever the file's path, date or size, the side or the scale changes, and ends with the view.
// Lives on the main thread.
class VaultFileThumbnailView {
public:
    static constexpr std::string_view cloudSymbolName = "icloud.and.arrow.down";

    VaultFileThumbnailView(VaultFile file, double side, double scale,
                           VaultFileThumbnails& thumbnails = VaultFileThumbnails::shared());
    VaultFileThumbnailView(VaultFile file, double side, double scale, VaultFileThumbnails& thumbnails,
                           platform::MainQueue& mainQueue, platform::ThreadPool& background);
    ~VaultFileThumbnailView();
    VaultFileThumbnailView(const VaultFileThumbnailView&) = delete;
    VaultFileThumbnailView& operator=(const VaultFileThumbnailView&) = delete;

    // Called on the main thread whenever the view's own picture changes.
    void setOnChange(std::function<void()> onChange);

    // The view appears: its task starts.
    void appear();
    // New values from the list; the task starts again when they give another key.
    void update(VaultFile file, double side, double scale);

    const VaultFile& file() const { return file_; }
    // The picture to draw: the task's, else the cache's for the current key; none means the symbol.
    VaultFileThumbnails::Picture picture() const;
    std::string_view symbolName() const;
    // Pictures of photos and videos fill the square; others fit inside it.
    bool fillsSquare() const;

private:
    struct Task;

    std::string key() const;
    void startTask();

    VaultFile file_;
    double side_;
    double scale_;
    VaultFileThumbnails& thumbnails_;
    platform::MainQueue& mainQueue_;
    platform::ThreadPool& background_;
    std::shared_ptr<Task> task_;  // the running task's state; the view holds the only owner
    std::string taskKey_;
    bool appeared_ = false;
};

}  // namespace tovu
