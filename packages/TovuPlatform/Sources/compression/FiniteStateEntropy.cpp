#include "TovuPlatform/compression/FiniteStateEntropy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace tovu::platform::lzfse {

namespace {

// The shift k with N <= f << k < 2N.
int stateShift(int frequency, int states) {
    return std::countl_zero(static_cast<std::uint32_t>(frequency)) -
           std::countl_zero(static_cast<std::uint32_t>(states));
}

bool fillsStates(std::span<const std::uint16_t> frequencies, int states) {
    int sum = 0;
    for (const std::uint16_t frequency : frequencies) {
        sum += frequency;
    }
    return sum == states;
}

// Calls visit(symbol, bits, delta) for every state in order. A symbol of frequency f owns f
// consecutive states; with x = f + j for its j-th state, the decoder reads k bits while
// x << k < 2N and k - 1 bits after that, and the next state is (x << bits) + the bits read - N.
template <typename Visit>
void forEachState(std::span<const std::uint16_t> frequencies, int states, Visit visit) {
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const int frequency = frequencies[symbol];
        if (frequency == 0) {
            continue;
        }
        const int k = stateShift(frequency, states);
        const int firstLow = ((2 * states) >> k) - frequency;
        for (int j = 0; j < frequency; ++j) {
            if (j < firstLow) {
                visit(symbol, k, ((frequency + j) << k) - states);
            } else {
                visit(symbol, k - 1, (j - firstLow) << (k - 1));
            }
        }
    }
}

// Bits that `count` occurrences cost when the symbol has `frequency` of `states` states.
double cost(std::uint32_t count, int frequency, int states) {
    return count * std::log2(static_cast<double>(states) / frequency);
}

}  // namespace

bool buildLiteralDecoder(std::span<const std::uint16_t> frequencies, int states, LiteralDecoderEntry* table) {
    if (!fillsStates(frequencies, states)) {
        return false;
    }
    forEachState(frequencies, states, [&](std::size_t symbol, int bits, int delta) {
        *table++ = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(symbol),
                    static_cast<std::int16_t>(delta)};
    });
    return true;
}

bool buildValueDecoder(std::span<const std::uint16_t> frequencies, int states, const std::uint8_t* valueBits,
                       const std::int32_t* bases, ValueDecoderEntry* table) {
    if (!fillsStates(frequencies, states)) {
        return false;
    }
    forEachState(frequencies, states, [&](std::size_t symbol, int bits, int delta) {
        *table++ = {static_cast<std::uint8_t>(bits + valueBits[symbol]), valueBits[symbol],
                    static_cast<std::int16_t>(delta), bases[symbol]};
    });
    return true;
}

void buildEncoder(std::span<const std::uint16_t> frequencies, int states, EncoderEntry* table) {
    // Inverting the decoder's step: from the state S' the decoder must reach, write the low bits of
    // S' and land on the symbol's state offset + x - f, where x = (S' + N) >> bits lies in [f, 2f).
    int offset = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const int frequency = frequencies[symbol];
        if (frequency == 0) {
            table[symbol] = {};
            continue;
        }
        const int k = stateShift(frequency, states);
        table[symbol] = {static_cast<std::int16_t>((frequency << k) - states),
                         static_cast<std::int16_t>(k),
                         {static_cast<std::int16_t>(offset - frequency + (states >> k)),
                          static_cast<std::int16_t>(k == 0 ? 0 : offset - frequency + (states >> (k - 1)))}};
        offset += frequency;
    }
}

void normalizeFrequencies(std::span<const std::uint32_t> counts, int states, std::span<std::uint16_t> frequencies) {
    std::uint64_t total = 0;
    for (const std::uint32_t count : counts) {
        total += count;
    }
    int assigned = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        int frequency = 0;
        if (counts[i] != 0) {
            frequency =
                static_cast<int>((std::uint64_t{counts[i]} * static_cast<std::uint64_t>(states) + total / 2) / total);
            frequency = std::max(frequency, 1);
        }
        frequencies[i] = static_cast<std::uint16_t>(frequency);
        assigned += frequency;
    }
    if (total == 0) {
        return;
    }
    // Rounding leaves a small surplus or deficit; settle it one state at a time, each time on the
    // symbol where the change costs least (or gains most). Only the changed symbol's next change
    // needs working out again.
    const bool grow = assigned < states;
    std::array<double, 256> changes;
    const auto changeOf = [&](std::size_t i) {
        const int frequency = frequencies[i];
        if (counts[i] == 0 || (!grow && frequency <= 1)) {
            return std::numeric_limits<double>::infinity();
        }
        const int changed = grow ? frequency + 1 : frequency - 1;
        return cost(counts[i], changed, states) - cost(counts[i], frequency, states);
    };
    for (std::size_t i = 0; i < counts.size(); ++i) {
        changes[i] = changeOf(i);
    }
    while (assigned != states) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < counts.size(); ++i) {
            if (changes[i] < changes[best]) {
                best = i;
            }
        }
        frequencies[best] = static_cast<std::uint16_t>(grow ? frequencies[best] + 1 : frequencies[best] - 1);
        assigned += grow ? 1 : -1;
        changes[best] = changeOf(best);
    }
}

}  // namespace tovu::platform::lzfse
