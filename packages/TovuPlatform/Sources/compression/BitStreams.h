#pragma once

#include <cstdint>
#include <cstring>

#include "TovuPlatform/compression/LittleEndian.h"

namespace tovu::platform::lzfse {

// Entropy-coded streams are written forwards, least significant bit first, and read backwards
// from their last byte, so the reader meets the values in the reverse order of writing. The
// encoder therefore walks its symbols from last to first and the decoder from first to last.

// Reads a stream from its end towards its start. Bytes before the start read as zero so a damaged
// stream can never make the reader touch memory outside it; overran() tells whether any bit that
// was actually consumed came from there.
class BackwardBitReader {
public:
    // finalBits is the writer's closing bit count in [-7, 0]: the number of unused high bits of the
    // last byte, negated. Returns false when those padding bits are not zero.
    bool start(const std::uint8_t* begin, const std::uint8_t* end, int finalBits) {
        begin_ = begin;
        next_ = end;
        phantomBytes_ = 0;
        accumulator_ = 0;
        available_ = 0;
        const int bytes = finalBits == 0 ? 7 : 8;
        take(bytes);
        available_ = bytes * 8 + (finalBits == 0 ? 0 : finalBits);
        return (accumulator_ >> available_) == 0;
    }

    // Tops the accumulator up to at least 56 bits, whole bytes at a time.
    void refill() {
        const int bytes = (63 - available_) >> 3;
        if (bytes == 0) {
            return;
        }
        take(bytes);
        available_ += bytes * 8;
    }

    // The next `count` bits (at most what refill() guarantees), as an unsigned number.
    std::uint64_t pull(int count) {
        available_ -= count;
        const std::uint64_t value = accumulator_ >> available_;
        accumulator_ &= (std::uint64_t{1} << available_) - 1;
        return value;
    }

    // True when a bit from before the stream's start was consumed.
    bool overran() const { return phantomBytes_ * 8 > available_; }

private:
    void take(int bytes) {
        const int shift = bytes * 8;
        std::uint64_t incoming = 0;
        if (next_ - begin_ >= 8) {
            incoming = load64(next_ - 8) >> (64 - shift);
            next_ -= bytes;
        } else {
            for (int i = 0; i < bytes; ++i) {
                incoming <<= 8;
                if (next_ > begin_) {
                    incoming |= *--next_;
                } else {
                    ++phantomBytes_;
                }
            }
        }
        accumulator_ = shift == 64 ? incoming : (accumulator_ << shift) | incoming;
    }

    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* next_ = nullptr;
    std::uint64_t accumulator_ = 0;
    int available_ = 0;
    int phantomBytes_ = 0;
};

// Writes bits forwards into memory, least significant bit first. Every flush stores a whole
// word, so the memory needs eight spare bytes past the last byte the stream will hold.
class ForwardBitWriter {
public:
    explicit ForwardBitWriter(std::uint8_t* out) : next_(out) {}

    // Adds the low `count` bits of `bits` (the rest must be zero). At most 56 bits may be pushed
    // between two flushes.
    void push(int count, std::uint64_t bits) {
        accumulator_ |= bits << pending_;
        pending_ += count;
    }

    // Moves the whole bytes gathered so far into the output.
    void flush() {
        std::memcpy(next_, &accumulator_, sizeof accumulator_);
        const int bytes = pending_ >> 3;
        next_ += bytes;
        accumulator_ = bytes == 0 ? accumulator_ : (accumulator_ >> (bytes * 8 - 1)) >> 1;
        pending_ &= 7;
    }

    // Writes the last partial byte and returns the closing bit count in [-7, 0] that the reader
    // needs to find the stream's last bit.
    int finish() {
        flush();
        if (pending_ == 0) {
            return 0;
        }
        *next_++ = static_cast<std::uint8_t>(accumulator_);
        const int finalBits = pending_ - 8;
        accumulator_ = 0;
        pending_ = 0;
        return finalBits;
    }

    // Just past the last byte written.
    std::uint8_t* end() const { return next_; }

private:
    std::uint8_t* next_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
};

}  // namespace tovu::platform::lzfse
