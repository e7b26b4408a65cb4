#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace tovu::testing {

// Exchanges a folder with a symbolic link beside it, on a thread of its own, in one step each
// time (RENAME_EXCHANGE), so that the folder's name always names something: the folder or the
// link. It goes on for at least `atLeast` exchanges and until stop(), so that work running
// meanwhile meets swaps however fast either side runs, and always makes an even number of them:
// once stopped, the folder is back under its name. A failed exchange fails the test and ends the
// swapping.
class FolderSwapper {
public:
    FolderSwapper(std::filesystem::path folder, std::filesystem::path link, long atLeast = 10'000);
    ~FolderSwapper();
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // Waits until the swapping is done.
    void stop();

private:
    std::filesystem::path folder_;
    std::filesystem::path link_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace tovu::testing
