#pragma once

#include <cstddef>
#include <filesystem>

namespace tovu::vesk {

// A whole file mapped read-only into memory; its pages count as live memory while it is mapped.
class MappedFile {
public:
    // Throws VeskError naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Puts a copy of the first `bytes` in 2 MiB pages at the same addresses, when they fit in the
    // memory at hand: decoding reads every weight once a token, and behind 4 KiB pages one core
    // stalls on a page walk every 4 KiB while the hardware prefetcher stops at each page's end.
    // Called once the file's layout is checked, with the bytes it uses, so that a file padded past
    // its tensors costs nothing more. Where the copy cannot be made, the mapping stays as it was.
    // The file's pages are let go as they are copied, so the copy adds a slice at most to the
    // memory the weights hold.
    void preferLargePages(std::size_t bytes);

private:
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    // The whole reservation munmap gives back, data_ its part aligned to 2 MiB.
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
};

}  // namespace tovu::vesk
