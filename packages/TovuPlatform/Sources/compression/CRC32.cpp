#include "TovuPlatform/compression/CRC32.h"

#include <zlib.h>

#include <algorithm>

namespace tovu::platform {

void CRC32::update(std::string_view bytes) {
    // zlib takes at most an unsigned int of bytes per call.
    constexpr std::size_t largestPiece = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), largestPiece);
        checksum_ = static_cast<std::uint32_t>(
            ::crc32(checksum_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
        bytes.remove_prefix(piece);
    }
}

}  // namespace tovu::platform
