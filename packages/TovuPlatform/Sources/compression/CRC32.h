#pragma once

#include <cstdint>
#include <string_view>

namespace tovu::platform {

// The running CRC-32 of zip, gzip and PNG (reflected polynomial 0xEDB88320, register starting at
// all ones, result complemented), folded in by zlib's table-driven crc32(). Updating with bytes in
// several pieces gives the checksum of their concatenation. A plain value, one per stream.
class CRC32 {
public:
    void update(std::string_view bytes);
    std::uint32_t checksum() const { return checksum_; }

    static std::uint32_t of(std::string_view bytes) {
        CRC32 crc;
        crc.update(bytes);
        return crc.checksum();
    }

private:
    // zlib carries the complemented register between calls, which is the checksum so far.
    std::uint32_t checksum_ = 0;
};

}  // namespace tovu::platform
