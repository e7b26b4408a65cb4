#pragma once

#include <string_view>
#include <utility>

namespace tovu::platform {

// Owns one open file descriptor and closes it when it goes away.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives up ownership: the descriptor is no longer closed here.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Writes every byte, resuming after short writes and interruptions; 0 or the errno.
    int writeAll(std::string_view bytes) const noexcept;

    // Closes now and reports close's own failure (as errno, 0 on success), which matters after
    // writes on file systems that only report errors at close.
    int close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace tovu::platform
