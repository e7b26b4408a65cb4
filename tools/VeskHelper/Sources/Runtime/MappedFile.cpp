#include "Runtime/MappedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/MemoryLedger.h"
#include "Runtime/ModelFile.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

MappedFile::MappedFile(const std::filesystem::path& path) {
    std::string problem;
    const auto opened = openRegularFile(path, problem);
    if (!opened) {
        throw VeskError("The weights file " + path.string() + " cannot be used: " + problem + ".");
    }
    const int fd = opened->descriptor;
    size_ = opened->size;
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw VeskError("The weights file " + path.string() + " could not be mapped: " +
                            std::strerror(error) + ".");
        }
        data_ = static_cast<const std::byte*>(mapped);
    }
    ::close(fd);
    MemoryLedger::shared().becameLive(size_);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::byte*>(data_), size_);
    }
    MemoryLedger::shared().stoppedLive(size_);
}

}  // namespace tovu::vesk
