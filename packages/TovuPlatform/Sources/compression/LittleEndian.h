/*
 * Loads and appends fixed-width integers by copying their bytes, which works at any alignment. The
 * loads check no bounds, so the caller must ensure that the word's full width is readable.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tovu::platform::lzfse {

// LZFSE stores every multi-byte field little-endian, the host's own order here.
static_assert(std::endian::native == std::endian::little, "the codec loads little-endian words directly");

template <typename Word>
Word loadWord(const std::uint8_t* bytes) {
    Word value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline std::uint16_t load16(const std::uint8_t* bytes) { return loadWord<std::uint16_t>(bytes); }
inline std::uint32_t load32(const std::uint8_t* bytes) { return loadWord<std::uint32_t>(bytes); }
inline std::uint64_t load64(const std::uint8_t* bytes) { return loadWord<std::uint64_t>(bytes); }

inline void append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Taken before the resize, as an offset stays valid when the vector reallocates and a pointer
    // would not.
    const auto at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace tovu::platform::lzfse
