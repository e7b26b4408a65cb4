#pragma once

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
        // Short runs are the common case: whole 16-byte moves, the overshoot lands in bytes that
        // the match (or a later step, or the margin) writes again.
        for (std::size_t done = 0; done < literalCount; done += 16) {
            copy16(destination + done, literals.next + done);
        }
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
    const std::uint8_t* source = destination - distance;
    std::uint8_t* const matchEnd = destination + matchLength;
    if (distance >= 16) {
        do {
            copy16(destination, source);
            destination += 16;
            source += 16;
        } while (destination < matchEnd);
    } else if (distance >= 8) {
        do {
            copy8(destination, source);
            destination += 8;
            source += 8;
        } while (destination < matchEnd);
    } else {
        // Short periods (runs of one byte, of a few): byte by byte, each reading what was just written.
        for (; destination < matchEnd; ++destination, ++source) {
            *destination = *source;
        }
    }
}

}  // namespace tovu::platform::lzfse
