/*
 * Loads a small JSON file whole under a size limit, and moves a file aside under another name. In
 * what read() returns, exists without a document means that something is there but could not be
 * used, the case in which setAside() keeps it from being overwritten.
 */
#include "TovuCore/Recording/VaultStateFile.h"

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FreeNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tovu::VaultStateFile {

Reading read(const std::filesystem::path& file, platform::JsonLimits limits) {
    Reading reading;
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, which the
    // regular-file test then turns down.
    platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // A missing file or folder counts as absent; a denied permission, for instance, still
        // reports that something exists.
        reading.exists = errno != ENOENT && errno != ENOTDIR;
        return reading;
    }
    reading.exists = true;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return reading;
    if (static_cast<std::uint64_t>(info.st_size) > limits.maxBytes) return reading;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return reading;
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > limits.maxBytes) return reading;  // it grew while being read
    }
    try {
        reading.document = platform::parseJson(bytes, limits);
    } catch (const std::exception&) {
    }
    return reading;
}

void setAside(const std::filesystem::path& file) {
    platform::moveToFreeName(file, file.parent_path(), file.filename().string() + ".unreadable");
}

}  // namespace tovu::VaultStateFile
