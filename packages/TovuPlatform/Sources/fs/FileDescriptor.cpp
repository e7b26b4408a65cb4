/*
 * Moves, writes through and closes an owned descriptor, with a negative fd_ meaning that none is
 * owned. The destructor and move assignment both go through close(), which empties fd_ first, so
 * closing again does nothing.
 */
#include "TovuPlatform/fs/FileDescriptor.h"

#include "TovuPlatform/fs/FileCalls.h"

#include <unistd.h>
#include <cerrno>

namespace tovu::platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

int FileDescriptor::writeAll(std::string_view bytes) const noexcept {
    while (!bytes.empty()) {
        ssize_t written = calls::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int FileDescriptor::close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    // Linux frees the descriptor even when close fails, so it is never retried.
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

}  // namespace tovu::platform
