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

private:
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tovu::vesk
