#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "TovuPlatform/compression/BitStreams.h"

namespace tovu::platform::lzfse {

// Table-driven asymmetric numeral system coding ("finite state entropy") as LZFSE uses it. A table
// of N states (a power of two) gives each symbol as many states as its normalized frequency, laid
// out in symbol order. Decoding a symbol in state S reads a few bits and moves to the next state;
// encoding walks the same transitions backwards.

struct LiteralDecoderEntry {
    std::uint8_t bits;  // bits to read for the next state
    std::uint8_t symbol;
    std::int16_t delta;  // next state = delta + the bits read
};

// For the match parameters each symbol stands for a base value plus `valueBits` extra bits, read
// together with the state bits in one go (state bits high, value bits low).
struct ValueDecoderEntry {
    std::uint8_t totalBits;
    std::uint8_t valueBits;
    std::int16_t delta;
    std::int32_t base;
};

struct EncoderEntry {
    std::int16_t threshold;  // states at or above it write `bits` bits, states below write one less
    std::int16_t bits;
    // The next state's offset for states at or above the threshold, then for those below: picked
    // by index, since which of the two applies is as good as random.
    std::array<std::int16_t, 2> delta;
};

// The tables below need frequencies that fill every state exactly; the builders return false
// otherwise, which a decoder treats as a damaged header.
bool buildLiteralDecoder(std::span<const std::uint16_t> frequencies, int states, LiteralDecoderEntry* table);
bool buildValueDecoder(std::span<const std::uint16_t> frequencies, int states, const std::uint8_t* valueBits,
                       const std::int32_t* bases, ValueDecoderEntry* table);
void buildEncoder(std::span<const std::uint16_t> frequencies, int states, EncoderEntry* table);

// Scales symbol counts to frequencies that sum to `states`, keeping every used symbol at least 1
// and placing the rounding error where it costs the fewest bits. All zero when nothing was counted.
void normalizeFrequencies(std::span<const std::uint32_t> counts, int states, std::span<std::uint16_t> frequencies);

inline std::uint8_t decodeLiteral(std::uint16_t& state, const LiteralDecoderEntry* table, BackwardBitReader& in) {
    const LiteralDecoderEntry entry = table[state];
    state = static_cast<std::uint16_t>(entry.delta + static_cast<int>(in.pull(entry.bits)));
    return entry.symbol;
}

inline std::int32_t decodeValue(std::uint16_t& state, const ValueDecoderEntry* table, BackwardBitReader& in) {
    const ValueDecoderEntry entry = table[state];
    const auto bits = static_cast<std::uint32_t>(in.pull(entry.totalBits));
    state = static_cast<std::uint16_t>(entry.delta + static_cast<int>(bits >> entry.valueBits));
    return entry.base + static_cast<std::int32_t>(bits & ((1u << entry.valueBits) - 1));
}

// Writes the bits that lead the decoder from the symbol's state to `state` and steps `state` back
// to the state in which the decoder will read the symbol.
inline void encodeSymbol(std::uint16_t& state, const EncoderEntry& entry, ForwardBitWriter& out) {
    const int low = state < entry.threshold ? 1 : 0;
    const int bits = entry.bits - low;
    out.push(bits, state & ((1u << bits) - 1));
    state = static_cast<std::uint16_t>(entry.delta[static_cast<std::size_t>(low)] + (state >> bits));
}

}  // namespace tovu::platform::lzfse
