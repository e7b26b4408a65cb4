#pragma once

#include "TovuTestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <string_view>

namespace tovu::testing {

// A vault with every kind of entry the listings must tell apart: notes at several depths, cloud
// placeholders (alone and beside their file), the hidden ".tovu" and ".git" folders, the
// recordings, attachments and chats folders, the archive, a folder named "Ideas.md", "README.MD",
// a note that is not UTF-8, an empty folder and symbolic links. Every note has its own
// modification time, so "newest first" has one answer.
class FixtureVault {
public:
    FixtureVault();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return root_ / relative; }

    // Writes a file and sets its modification time to `unixSeconds`.
    void write(const std::filesystem::path& relative, std::string_view contents, long unixSeconds) const;

private:
    TemporaryDirectory directory_;
    std::filesystem::path root_;
};

}  // namespace tovu::testing
