#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovu::platform::lzfse {

// Appends `length` bytes copied from `distance` bytes back, where the source may overlap the
// bytes being written (a distance of 1 repeats one byte). The caller has checked both ranges.
inline void copyMatch(std::uint8_t* destination, std::size_t distance, std::size_t length) {
    const std::uint8_t* source = destination - distance;
    if (distance >= length) {
        std::memcpy(destination, source, length);
        return;
    }
    std::size_t done = 0;
    if (distance >= 8) {
        for (; done + 8 <= length; done += 8) {
            std::memcpy(destination + done, source + done, 8);
        }
    }
    for (; done < length; ++done) {
        destination[done] = source[done];
    }
}

}  // namespace tovu::platform::lzfse
