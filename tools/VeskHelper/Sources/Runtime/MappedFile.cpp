#include "Runtime/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/MemoryLedger.h"
#include "Runtime/ModelFile.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

// Memory a copy of the weights leaves to everything else.
constexpr std::size_t copyReserve = std::size_t(512) << 20;
// What the copy and the file's pages hold twice at most, in whole large pages.
constexpr std::size_t copySlice = std::size_t(16) << 20;

std::size_t roundedUp(std::size_t bytes) { return (bytes + largePage - 1) / largePage * largePage; }

std::byte* alignedStart(void* reservation) {
    const auto address = reinterpret_cast<std::uintptr_t>(reservation);
    return static_cast<std::byte*>(reservation) + (roundedUp(address) - address);
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    std::string problem;
    const auto opened = openRegularFile(path, problem);
    if (!opened) {
        throw VeskError("The weights file " + path.string() + " cannot be used: " + problem + ".");
    }
    const int fd = opened->descriptor;
    size_ = opened->size;
    if (size_ > 0) {
        // Mapped at a 2 MiB boundary inside a reservation with room for the copy's whole pages.
        mappingSize_ = roundedUp(size_) + largePage;
        mapping_ = ::mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        void* mapped = mapping_ == MAP_FAILED
                           ? MAP_FAILED
                           : ::mmap(alignedStart(mapping_), size_, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            if (mapping_ != MAP_FAILED) {
                ::munmap(mapping_, mappingSize_);
            }
            mapping_ = nullptr;
            if (error == ENOMEM) {
                throw VeskError("There is not enough memory to load the weights file " + path.string() + ".");
            }
            throw VeskError("The weights file " + path.string() + " could not be mapped: " + std::strerror(error) +
                            ".");
        }
        data_ = static_cast<const std::byte*>(mapped);
    }
    ::close(fd);
    MemoryLedger::shared().becameLive(size_);
}

MappedFile::~MappedFile() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappingSize_);
    }
    MemoryLedger::shared().stoppedLive(size_);
}

void MappedFile::preferLargePages(std::size_t bytes) {
    bytes = std::min(bytes, size_);
    const std::size_t available = availableMemory();
    if (bytes == 0 || available < copyReserve || bytes > available - copyReserve) {
        return;
    }
    const std::size_t length = roundedUp(bytes);
    const std::size_t copySize = length + largePage;
    void* copy = ::mmap(nullptr, copySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) {
        return;
    }
    std::byte* start = alignedStart(copy);
    // Only a hint: without transparent huge pages the copy is in small pages, as the mapping is.
    ::madvise(start, length, MADV_HUGEPAGE);
    // The whole pages that replace the mapping hold the file as far as they reach. Copied a slice
    // at a time, each slice of the mapping given back once copied, so that the file's pages and
    // the copy are not both resident: the mapping stays valid, a later read of it would fetch the
    // page from the file again.
    const std::size_t copied = std::min(length, size_);
    for (std::size_t offset = 0; offset < copied; offset += copySlice) {
        const std::size_t slice = std::min(copySlice, copied - offset);
        std::memcpy(start + offset, data_ + offset, slice);
        ::madvise(const_cast<std::byte*>(data_) + offset, slice, MADV_DONTNEED);
    }
    ::mprotect(start, length, PROT_READ);
    // Moved over the mapping's own pages, whole 2 MiB pages at a time, so every pointer into the
    // file stays valid; the copy's reservation around them is given back.
    void* target = const_cast<std::byte*>(data_);
    if (::mremap(start, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
        ::munmap(copy, copySize);
        return;
    }
    if (start != copy) {
        ::munmap(copy, std::size_t(start - static_cast<std::byte*>(copy)));
    }
    const std::size_t after = copySize - std::size_t(start - static_cast<std::byte*>(copy)) - length;
    if (after > 0) {
        ::munmap(start + length, after);
    }
}

}  // namespace tovu::vesk
