#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovu::platform {

// How many bytes at the start of `text` are ASCII, at least `lowest` and neither `stop` nor
// `otherStop`: the run a byte scanner (for line breaks, for characters to escape) can pass over
// whole. Reads eight bytes at a time; exact, whatever the text holds. `lowest` is at most 0x80.
inline std::size_t asciiRunLength(std::string_view text, unsigned char lowest, char stop, char otherStop) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto anyZeroByte = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
    const std::uint64_t below = ones * lowest;
    const std::uint64_t first = ones * static_cast<unsigned char>(stop);
    const std::uint64_t second = ones * static_cast<unsigned char>(otherStop);
    std::size_t at = 0;
    while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if ((word & highs) | ((word - below) & ~word & highs) | anyZeroByte(word ^ first) |
            anyZeroByte(word ^ second)) {
            break;
        }
        at += 8;
    }
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80 || byte < lowest || text[at] == stop || text[at] == otherStop) break;
        ++at;
    }
    return at;
}

}  // namespace tovu::platform
