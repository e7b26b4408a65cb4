/*
 * Copies a regular file into a newly created one, extent by extent. copyFileExclusively opens both
 * ends and owns cleanup, copyContents walks the source's data and holes, and copyRange moves each
 * data extent through the kernel or hands it to copyThroughBuffer. The flag kernelCopies is shared
 * by all extents of one copy, so after one refusal the rest go through the buffer. Reads and
 * writes carry explicit offsets, so the lseek calls that move the source's own position do not
 * disturb them.
 */
#include "TovuPlatform/fs/FileCopy.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/OwnChanges.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tovu::platform {
namespace {

constexpr std::size_t copyBufferBytes = 1 << 20;
constexpr std::size_t copyRangeBytes = 1 << 26;

// Copies [offset, offset + length) at the same offset through a bounded buffer.
void copyThroughBuffer(int from, int to, off_t offset, off_t length, const std::filesystem::path& fromPath,
                       const std::filesystem::path& toPath) {
    // An extent smaller than the limit gets a buffer of just its own length.
    std::string buffer(static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(copyBufferBytes))), '\0');
    while (length > 0) {
        const ssize_t got =
            ::pread(from, buffer.data(),
                    static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer.size()))), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, "read", fromPath, true);
        }
        if (got == 0) return;  // the file became shorter meanwhile
        // pwrite may take fewer bytes than asked, so the inner loop resumes at the first unwritten
        // byte before the next read reuses the buffer.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put =
                ::pwrite(to, buffer.data() + written, static_cast<std::size_t>(got - written), offset + written);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw FileError::fromErrno(errno, "write", toPath);
            }
            written += put;
        }
        offset += got;
        length -= got;
    }
}

// Copies [offset, offset + length) at the same offset, in the kernel where it can.
void copyRange(int from, int to, off_t offset, off_t length, bool& kernelCopies, const std::filesystem::path& fromPath,
               const std::filesystem::path& toPath) {
    while (kernelCopies && length > 0) {
        // The call advances these two copies, not the descriptors' positions; offset itself moves
        // only by the count returned.
        loff_t in = offset;
        loff_t out = offset;
        const ssize_t copied =
            ::copy_file_range(from, &in, to, &out,
                              static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(copyRangeBytes))), 0);
        if (copied > 0) {
            offset += copied;
            length -= copied;
            continue;
        }
        if (copied == 0) return;
        const int error = errno;
        if (error == EINTR) continue;
        // These errnos are taken to mean that the kernel cannot copy between this pair of files,
        // so the buffer takes over instead of the copy failing.
        if (error != EXDEV && error != ENOSYS && error != EINVAL && error != EOPNOTSUPP && error != EPERM &&
            error != ETXTBSY) {
            // A full disk is the copy's; anything else is taken as the source's.
            if (error == ENOSPC || error == EDQUOT || error == EFBIG)
                throw FileError::fromErrno(error, "write", toPath);
            throw FileError::fromErrno(error, "read", fromPath, true);
        }
        kernelCopies = false;  // not between these files: the buffer from here on
    }
    // What the kernel already copied is no longer in offset and length. A 100 MiB extent refused
    // after its first 64 MiB request goes on here at 64 MiB with 36 MiB left.
    if (length > 0) copyThroughBuffer(from, to, offset, length, fromPath, toPath);
}

}  // namespace

void detail::copyContents(int from, int to, const std::filesystem::path& fromPath,
                          const std::filesystem::path& toPath) {
    struct stat status {};
    if (::fstat(from, &status) != 0) {
        throw FileError::fromErrno(errno, "read", fromPath, true);
    }
    const off_t size = status.st_size;
    bool kernelCopies = true;
    // With 4 KiB of data, a 4 KiB hole and 4 KiB of data, the first pass copies 0 to 4096; the
    // second seeks from 4096, lands on 8192 and copies up to 12288. The hole is never written.
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            if (errno != EINVAL && errno != EOPNOTSUPP) throw FileError::fromErrno(errno, "read", fromPath, true);
            data = offset;  // no holes known here: all of it is data
        }
        if (data >= size) break;
        // The end of a file counts as a hole, so a file without holes gives its size here. The
        // clamp keeps the copy within the size taken at the start, even if the file grows.
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        copyRange(from, to, data, hole - data, kernelCopies, fromPath, toPath);
        offset = hole;
    }
    if (::ftruncate(to, size) != 0) {
        throw FileError::fromErrno(errno, "write", toPath);
    }
}

void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode) {
    FileDescriptor source(calls::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) {
        throw FileError::fromErrno(errno, "read", from, true);
    }
    struct stat status {};
    if (::fstat(source.get(), &status) != 0) {
        throw FileError::fromErrno(errno, "read", from, true);
    }
    // The type is checked on the open descriptor, so it holds for the very file that is read,
    // whatever happens to the path.
    if (!S_ISREG(status.st_mode)) {
        throw FileError::fromErrno(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "read", from, true);
    }
    OwnChangeMark mark(to);
    FileDescriptor copy(calls::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!copy) {
        throw FileError::fromErrno(errno, "create", to);
    }
    // Removal on failure starts only here, once O_EXCL has proved that this call created the file;
    // a file that already had the name is never unlinked.
    try {
        detail::copyContents(source.get(), copy.get(), from, to);
        if (calls::fsync(copy.get()) != 0) throw FileError::fromErrno(errno, "write", to);
        // Closed by hand because the destructor would drop the error.
        if (int error = copy.close(); error != 0) throw FileError::fromErrno(error, "write", to);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

}  // namespace tovu::platform
