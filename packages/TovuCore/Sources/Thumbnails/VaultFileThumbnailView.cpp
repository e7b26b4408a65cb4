/*
 * Fetches a file's picture on the background pool and hands it back through the main queue, where
 * it is put in the shared Task and announced with onChange. A result is dropped when the view is
 * gone or a newer task has started. Task's fields are touched only on the main thread, so they
 * have no lock.
 */
#include "TovuCore/Thumbnails/VaultFileThumbnailView.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"

namespace tovu {

// Shared between the view and its task's work items, which hold it weakly: once the view lets
// go, a late result finds nothing to deliver to.
struct VaultFileThumbnailView::Task {
    VaultFileThumbnails::Picture image;
    std::function<void()> onChange;
    std::uint64_t generation = 0;
};

VaultFileThumbnailView::VaultFileThumbnailView(VaultFile file, double side, double scale,
                                               VaultFileThumbnails& thumbnails)
    : VaultFileThumbnailView(std::move(file), side, scale, thumbnails, platform::MainQueue::shared(),
                             platform::ThreadPool::shared()) {}

VaultFileThumbnailView::VaultFileThumbnailView(VaultFile file, double side, double scale,
                                               VaultFileThumbnails& thumbnails, platform::MainQueue& mainQueue,
                                               platform::ThreadPool& background)
    : file_(std::move(file)),
      side_(side),
      scale_(scale),
      thumbnails_(thumbnails),
      mainQueue_(mainQueue),
      background_(background),
      task_(std::make_shared<Task>()) {}

VaultFileThumbnailView::~VaultFileThumbnailView() = default;

void VaultFileThumbnailView::setOnChange(std::function<void()> onChange) { task_->onChange = std::move(onChange); }

std::string VaultFileThumbnailView::key() const {
    return VaultFileThumbnails::key(file_, VaultFileThumbnails::pixelCount(side_, scale_));
}

void VaultFileThumbnailView::appear() {
    appeared_ = true;
    startTask();
}

void VaultFileThumbnailView::update(VaultFile file, double side, double scale) {
    file_ = std::move(file);
    side_ = side;
    scale_ = scale;
    // Before appear() new values are only stored; appear() then starts with the latest ones.
    if (appeared_ && key() != taskKey_) {
        startTask();
    }
}

void VaultFileThumbnailView::startTask() {
    taskKey_ = key();
    // If task 1 is still running when update() starts task 2, the picture from task 1 arrives with
    // generation 1, no longer matches 2 and is dropped.
    const std::uint64_t generation = ++task_->generation;
    // The old picture may belong to another file or size, so it goes at once and picture() falls
    // back to the cache.
    if (task_->image) {
        task_->image = nullptr;
        if (task_->onChange) task_->onChange();
    }
    std::weak_ptr<Task> weakTask = task_;
    // The work item copies the values it needs and never captures `this`, since the view may be
    // gone when it runs. The thumbnails and the main queue are held by reference and must outlive
    // it.
    background_.async([weakTask, generation, file = file_, side = side_, scale = scale_, &thumbnails = thumbnails_,
                       &mainQueue = mainQueue_] {
        if (weakTask.expired()) {
            return;
        }
        auto picture = thumbnails.thumbnail(file, side, scale);
        mainQueue.async([weakTask, generation, picture = std::move(picture)] {
            const auto task = weakTask.lock();
            // The last test also covers a failed fetch: none equals none, so onChange stays
            // silent.
            if (!task || task->generation != generation || task->image == picture) {
                return;
            }
            task->image = picture;
            if (task->onChange) task->onChange();
        });
    });
}

VaultFileThumbnails::Picture VaultFileThumbnailView::picture() const {
    return task_->image ? task_->image : thumbnails_.cached(file_, side_, scale_);
}

std::string_view VaultFileThumbnailView::symbolName() const {
    return file_.isDownloaded ? vault_file_type::symbolName(file_.kind()) : cloudSymbolName;
}

bool VaultFileThumbnailView::fillsSquare() const {
    const auto kind = file_.kind();
    return kind == VaultFileType::image || kind == VaultFileType::video;
}

}  // namespace tovu
