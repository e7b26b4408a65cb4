#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovu::testing {

// Makes a folder immutable while it lives (chattr +i), so that nothing, not even root, can create,
// rename or remove an entry in it: the one way to make a write fail for tests that run as root.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        active_ = std::system(("chattr +i '" + folder_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~ImmutableFolder() {
        if (active_) std::system(("chattr -i '" + folder_.string() + "'").c_str());
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    // False where the file system has no such attribute; the test should be skipped then.
    bool isActive() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace tovu::testing
