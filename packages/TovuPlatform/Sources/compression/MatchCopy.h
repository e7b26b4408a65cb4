#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TovuPlatform/compression/Lzfse.h"

namespace tovu::platform::lzfse {

// Both block kinds decode into one output buffer that has this many spare bytes after the last
// byte the stream may produce, so that copies can move whole words and overshoot a little.
constexpr std::size_t copyMargin = 32;

// The output of a decode in progress: bytes before `position` are decoded; the current block
// ends at `end`; the buffer holds at least `end + copyMargin` bytes.
struct DecodeOutput {
    std::uint8_t* bytes;
    std::size_t position;
    std::size_t end;
};

// Where a step's literals come from: `available` of them may be used, and the memory may be read
// up to `readable` bytes past `next` (at least `available`).
struct LiteralSource {
    const std::uint8_t* next;
    std::size_t available;
    std::size_t readable;
};

inline void copy16(std::uint8_t* destination, const std::uint8_t* source) { std::memcpy(destination, source, 16); }
inline void copy8(std::uint8_t* destination, const std::uint8_t* source) { std::memcpy(destination, source, 8); }

[[noreturn]] inline void stepDamaged(const char* what) {
    throw LzfseError(LzfseErrorCode::damaged, std::string("LZFSE stream is damaged: ") + what);
}

// Copies `count` bytes in whole 16-byte moves, at least one: reads and writes up to 15 bytes past
// the `count`, which the caller must have room for. Short runs are the common case; the overshoot
// lands in bytes that the match, a later step or the margin writes again.
inline void copyWholeWords(std::uint8_t* destination, const std::uint8_t* source, std::size_t count) {
    copy16(destination, source);
    for (std::size_t done = 16; done < count; done += 16) {
        copy16(destination + done, source + done);
    }
}

// For a period p below 16: the offsets j % p of a 16-byte stretch, and the longest whole number of
// periods that fits in 16 bytes.
inline constexpr auto periodOffsets = [] {
    std::array<std::array<std::uint8_t, 16>, 16> offsets{};
    for (std::size_t period = 1; period < 16; ++period) {
        for (std::size_t j = 0; j < 16; ++j) {
            offsets[period][j] = static_cast<std::uint8_t>(j % period);
        }
    }
    return offsets;
}();
inline constexpr auto periodSteps = [] {
    std::array<std::uint8_t, 16> steps{};
    for (std::size_t period = 1; period < 16; ++period) {
        steps[period] = static_cast<std::uint8_t>(16 / period * period);
    }
    return steps;
}();

// Writes `length` (at least 1) bytes that repeat the output from `distance` (at least 1) bytes
// back; the source may overlap what is being written. Writes up to 15 bytes past the match, which
// the caller must have room for.
inline void copyMatch(std::uint8_t* destination, std::size_t distance, std::size_t length) {
    const std::uint8_t* source = destination - distance;
    std::uint8_t* const end = destination + length;
    if (distance >= 16) {
        do {
            copy16(destination, source);
            destination += 16;
            source += 16;
        } while (destination < end);
    } else if (distance >= 8) {
        // Each word read lies at least a word back, so it was written before it is read.
        do {
            copy8(destination, source);
            destination += 8;
            source += 8;
        } while (destination < end);
    } else {
        // A short period (runs of one byte, of a few): one 16-byte stretch of it is laid out from
        // the bytes before the match, then stored again at steps of whole periods.
        const auto& offsets = periodOffsets[distance];
        for (std::size_t j = 0; j < 16; ++j) {
            destination[j] = source[offsets[j]];
        }
        if (length > 16) {
            std::uint8_t stretch[16];
            std::memcpy(stretch, destination, 16);
            const std::size_t step = periodSteps[distance];
            for (destination += step; destination < end; destination += step) {
                std::memcpy(destination, stretch, 16);
            }
        }
    }
}

// One step of either block kind: `literalCount` literals, then `matchLength` bytes copied from
// `distance` bytes back (the source may overlap what is being written; a distance of 1 repeats a
// byte). Checks the step against the block and the output before writing anything, and advances
// both cursors. A step without a match leaves its distance unchecked: older streams of ours name
// none there.
inline void literalsThenMatch(DecodeOutput& out, LiteralSource& literals, std::size_t literalCount,
                              std::size_t matchLength, std::size_t distance) {
    if (literalCount > literals.available) {
        stepDamaged("more literals used than the block holds");
    }
    if (literalCount + matchLength > out.end - out.position) {
        stepDamaged("more bytes than the block announced");
    }
    std::uint8_t* destination = out.bytes + out.position;
    if (literals.readable - literalCount >= 16) {
        copyWholeWords(destination, literals.next, literalCount);
    } else if (literalCount != 0) {
        std::memcpy(destination, literals.next, literalCount);
    }
    literals.next += literalCount;
    literals.available -= literalCount;
    literals.readable -= literalCount;
    destination += literalCount;
    out.position += literalCount + matchLength;
    if (matchLength == 0) {
        return;
    }
    if (distance == 0 || distance > out.position - matchLength) {
        stepDamaged("match reaches before the start");
    }
    copyMatch(destination, distance, matchLength);
}

}  // namespace tovu::platform::lzfse
