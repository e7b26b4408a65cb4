/*
 * Decodes and encodes the compressed blocks of an LZFSE stream, in which literals and (L, M, D)
 * triples form two entropy-coded bit streams behind a header. To decode, readV1Header or
 * readV2Header fills a CompressedBlockHeader, then decodeCompressedBlock unpacks all literals into
 * a buffer and replays the triples against that buffer and earlier output. To encode, BlockBuilder
 * gathers triples with add(), plan() fixes the frequency tables, and write() codes both streams
 * from last to first, since the decoder reads them backward. Both directions build their state
 * tables from the header's frequencies, so plan() must come before write().
 */
#include "TovuPlatform/compression/LzfseBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "TovuPlatform/compression/BitStreams.h"
#include "TovuPlatform/compression/FiniteStateEntropy.h"
#include "TovuPlatform/compression/LittleEndian.h"
#include "TovuPlatform/compression/Lzfse.h"

namespace tovu::platform::lzfse {

namespace {

// Each L, M and D symbol stands for a base value plus this many extra bits.
constexpr std::uint8_t lValueBits[lSymbolCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
// Values 0 to 15 have a symbol of their own; above that each range ends where the next base
// begins. A run of 100 literals is symbol 19 with 100 - 60 = 40 in its 8 extra bits, and the last
// range ends at 60 + 255 = 315, which is maxLValue.
constexpr std::int32_t lBases[lSymbolCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::uint8_t mValueBits[mSymbolCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
// Same scheme with wider ranges: the last symbol covers 312 to 312 + 2047 = 2359, which is
// maxMValue.
constexpr std::int32_t mBases[mSymbolCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::uint8_t dValueBits[dSymbolCount] = {0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,
                                                   4,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,
                                                   8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11,
                                                   12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
// Each base is the previous one plus two to the previous symbol's extra bits, so ranges neither
// overlap nor leave gaps. The last reaches 229372 + 32767 = 262139, which is maxDValue. dSymbol()
// computes the index arithmetically and must stay in step with this table.
constexpr std::int32_t dBases[dSymbolCount] = {
    0,     1,     2,     3,     4,     6,     8,     10,     12,     16,     20,     24,    28,
    36,    44,    52,    60,    76,    92,    108,   124,    156,    188,    220,    252,   316,
    380,   444,   508,   636,   764,   892,   1020,  1276,   1532,   1788,   2044,   2556,  3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284,  14332,  16380,  20476,  24572, 28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

constexpr std::uint32_t magicV2 = 0x32787662;  // "bvx2"
constexpr int frequencyCount = lSymbolCount + mSymbolCount + dSymbolCount + literalSymbolCount;

[[noreturn]] void lzfseDamaged(const char* what) {
    throw LzfseError(LzfseErrorCode::damaged, std::string("LZFSE block is damaged: ") + what);
}

void store64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
    std::memcpy(out.data() + at, &value, 8);
}

// The mask is built in 64 bits so that a width of 32, used for the header size, works; a wider
// field would lose its upper bits in the result.
std::uint32_t field(std::uint64_t packed, int offset, int width) {
    return static_cast<std::uint32_t>((packed >> offset) & ((std::uint64_t{1} << width) - 1));
}

// The header's frequency tables in the order they are stored.
template <typename Visit>
void forEachFrequency(CompressedBlockHeader& header, Visit visit) {
    // Readers and writer all walk the tables through here, so this order is part of the stored
    // format: 20 + 20 + 64 + 256 = 360 frequencies.
    for (auto& f : header.lFrequencies) visit(f);
    for (auto& f : header.mFrequencies) visit(f);
    for (auto& f : header.dFrequencies) visit(f);
    for (auto& f : header.literalFrequencies) visit(f);
}

// Frequencies in a version 2 header use a fixed prefix code read from the least significant bit:
// 0-7 take 2 to 5 bits, 8-23 take 8 bits (prefix 0111), 24-1047 take 14 bits (prefix 1111).
constexpr std::uint8_t frequencyCodeBits[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
// Indexed by the next five bits, so a shorter code fills every entry that ends in it: code 00
// gives 0 at indexes 0, 4, 8 and so on. The entries for 8 and 14 bit codes hold an unused 0,
// because their value lies in the bits above the prefix.
constexpr std::uint8_t frequencyCodeValues[32] = {0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0,
                                                  0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0};
// The inverse for frequencies 0 to 7: 5 is written as 11 (binary 01011), and frequencyCodeBits[11]
// gives its length of 5 bits. Looking the length up by the code itself works because the bits
// above a short code are zero.
constexpr std::uint8_t shortFrequencyCodes[8] = {0, 2, 1, 5, 3, 11, 19, 27};

void readFrequencies(const std::uint8_t* in, const std::uint8_t* end, CompressedBlockHeader& header) {
    std::uint32_t accumulator = 0;
    int available = 0;
    bool ok = true;
    forEachFrequency(header, [&](std::uint16_t& frequency) {
        // Keeps at least 25 bits on hand while input lasts, more than the longest code of 14.
        // Stopping above 24 leaves room for a whole byte in the 32-bit accumulator.
        while (in < end && available <= 24) {
            accumulator |= static_cast<std::uint32_t>(*in++) << available;
            available += 8;
        }
        const int bits = frequencyCodeBits[accumulator & 31];
        // Near the end of the header the absent bits read as zero, so the lookup can name a code
        // that is only partly there. The flag stays cleared through the remaining visits and is
        // reported once after them.
        if (bits > available) {
            ok = false;
            return;
        }
        if (bits == 8) {
            frequency = static_cast<std::uint16_t>(8 + ((accumulator >> 4) & 0xF));
        } else if (bits == 14) {
            frequency = static_cast<std::uint16_t>(24 + ((accumulator >> 4) & 0x3FF));
        } else {
            frequency = frequencyCodeValues[accumulator & 31];
        }
        accumulator >>= bits;
        available -= bits;
    });
    // The tables must use up the header exactly, leaving only the last byte's padding.
    if (!ok || in != end || available >= 8) {
        lzfseDamaged("frequency tables do not fit the header");
    }
}

void writeFrequencies(CompressedBlockHeader& header, std::vector<std::uint8_t>& out) {
    std::uint32_t accumulator = 0;
    int pending = 0;
    forEachFrequency(header, [&](std::uint16_t& frequency) {
        std::uint32_t code = 0;
        int bits = 0;
        if (frequency < 8) {
            code = shortFrequencyCodes[frequency];
            bits = frequencyCodeBits[code];
        } else if (frequency < 24) {
            // Frequency 10 becomes 0x7 | 2 << 4 = 0x27 in 8 bits, which readFrequencies turns back
            // into 8 + 2.
            code = 0x7u | static_cast<std::uint32_t>(frequency - 8) << 4;
            bits = 8;
        } else {
            // Ten bits above the prefix reach 24 + 1023 = 1047, so even a symbol that owns all
            // 1024 literal states can be written, as 1000.
            code = 0xFu | static_cast<std::uint32_t>(frequency - 24) << 4;
            bits = 14;
        }
        accumulator |= code << pending;
        pending += bits;
        // At most 7 bits stay behind, so adding a 14-bit code needs no more than 21 of the
        // accumulator's 32 bits.
        while (pending >= 8) {
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            pending -= 8;
        }
    });
    // The last partial byte is filled up with zero bits. That leaves fewer than eight bits of
    // padding, which is what readFrequencies accepts.
    if (pending > 0) {
        out.push_back(static_cast<std::uint8_t>(accumulator));
    }
}

void checkStates(const CompressedBlockHeader& header) {
    // States index the decoding tables directly, so they must be in range before the first symbol
    // is decoded. The packed version 2 fields are ten bits wide, enough for an L state of 1023
    // where only 64 exist.
    for (const std::uint16_t state : header.literalStates) {
        if (state >= literalStateCount) {
            lzfseDamaged("literal state out of range");
        }
    }
    if (header.lState >= lStateCount || header.mState >= mStateCount || header.dState >= dStateCount) {
        lzfseDamaged("match state out of range");
    }
    // A version 2 header can announce over a million literals in its 20 bits, while the decoder's
    // buffer is sized for this limit. The number of triples needs no such check here, as
    // decodeCompressedBlock handles them one by one without storing them.
    if (header.literalCount > maxLiteralsPerBlock) {
        lzfseDamaged("too many literals");
    }
}

// Direct tables from an L or M value to its symbol.
template <std::size_t Values, int Symbols>
constexpr std::array<std::uint8_t, Values> symbolTable(const std::int32_t (&bases)[Symbols]) {
    std::array<std::uint8_t, Values> table{};
    int symbol = 0;
    for (std::size_t value = 0; value < Values; ++value) {
        // Moves on while the next symbol's base is not above the value, which needs ascending
        // bases that start at 0. For L, 27 still maps to symbol 17 (base 20) and 28 to symbol 18.
        while (symbol + 1 < Symbols && static_cast<std::size_t>(bases[symbol + 1]) <= value) {
            ++symbol;
        }
        table[value] = static_cast<std::uint8_t>(symbol);
    }
    return table;
}

// Each table has exactly one entry per permitted value, so add() must not be given a longer
// literal run or match than maxLValue and maxMValue.
constexpr auto lSymbols = symbolTable<maxLValue + 1>(lBases);
constexpr auto mSymbols = symbolTable<maxMValue + 1>(mBases);

// Distance symbols come in groups of four that share their extra bit count g: with x = d + 4,
// g = floor(log2 x) - 2, and the symbol is 4g plus the two bits below x's leading one.
std::uint32_t dSymbol(std::uint32_t distance) {
    // For distance 100, x is 104 with a bit width of 7, so g = 4 and the symbol is 16 + 6 - 4 =
    // 18: base 92, extra bits holding 8. Distance 0 gives x = 4 and symbol 0. Anything above
    // maxDValue would give 64 or more, past the end of the tables.
    const std::uint32_t x = distance + 4;
    const int g = static_cast<int>(std::bit_width(x)) - 3;
    return 4 * static_cast<std::uint32_t>(g) + (x >> g) - 4;
}

// Bits that `count` occurrences cost when a symbol has `frequency` of `states` states.
double entropyBits(std::uint32_t count, int frequency, int states) {
    // A symbol with 16 of 64 states costs log2(4) = 2 bits each time, and one with all of the
    // states costs nothing.
    return count * std::log2(static_cast<double>(states) / frequency);
}

template <std::size_t Size>
double tableBits(const std::array<std::uint32_t, Size>& counts, const std::array<std::uint16_t, Size>& frequencies,
                 int states) {
    double bits = 0;
    for (std::size_t i = 0; i < Size; ++i) {
        // Symbols that do not occur are skipped because their frequency may be 0, and zero times
        // an infinite logarithm would turn the whole sum into NaN.
        if (counts[i] != 0) {
            bits += entropyBits(counts[i], frequencies[i], states);
        }
    }
    return bits;
}

}  // namespace

std::size_t readV2Header(std::span<const std::uint8_t> bytes, CompressedBlockHeader& header) {
    // The three packed words take up bytes 8 to 31, so the caller must supply the full fixed part
    // before anything here is checked.
    const std::uint64_t packed0 = load64(bytes.data() + 8);
    const std::uint64_t packed1 = load64(bytes.data() + 16);
    const std::uint64_t packed2 = load64(bytes.data() + 24);
    header.rawBytes = load32(bytes.data() + 4);
    header.literalCount = field(packed0, 0, 20);
    header.literalPayloadBytes = field(packed0, 20, 20);
    header.matchCount = field(packed0, 40, 20);
    // Stored with 7 added to fit three unsigned bits, so each possible value lands in [-7, 0] and
    // needs no range check, unlike in a version 1 header.
    header.literalBits = static_cast<int>(field(packed0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) {
        header.literalStates[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(field(packed1, 10 * i, 10));
    }
    header.lmdPayloadBytes = field(packed1, 40, 20);
    header.lmdBits = static_cast<int>(field(packed1, 60, 3)) - 7;
    const std::size_t headerSize = field(packed2, 0, 32);
    header.lState = static_cast<std::uint16_t>(field(packed2, 32, 10));
    header.mState = static_cast<std::uint16_t>(field(packed2, 42, 10));
    header.dState = static_cast<std::uint16_t>(field(packed2, 52, 10));
    // Has to come before readFrequencies, which takes the header size as the end of its input. The
    // lower bound keeps that end from lying before the start.
    if (headerSize < v2FixedHeaderSize || headerSize > bytes.size()) {
        lzfseDamaged("header size out of range");
    }
    readFrequencies(bytes.data() + v2FixedHeaderSize, bytes.data() + headerSize, header);
    checkStates(header);
    return headerSize;
}

void readV1Header(std::span<const std::uint8_t> bytes, CompressedBlockHeader& header) {
    const std::uint8_t* in = bytes.data();
    header.rawBytes = load32(in + 4);
    const std::uint32_t payloadBytes = load32(in + 8);
    header.literalCount = load32(in + 12);
    header.matchCount = load32(in + 16);
    header.literalPayloadBytes = load32(in + 20);
    header.lmdPayloadBytes = load32(in + 24);
    const auto literalBits = static_cast<std::int32_t>(load32(in + 28));
    for (std::size_t i = 0; i < 4; ++i) {
        header.literalStates[i] = load16(in + 32 + 2 * i);
    }
    const auto lmdBits = static_cast<std::int32_t>(load32(in + 40));
    header.lState = load16(in + 44);
    header.mState = load16(in + 46);
    header.dState = load16(in + 48);
    // The 360 frequencies of two bytes each run from offset 50 to 770; the two bytes up to
    // v1HeaderSize are padding and are not read.
    std::size_t offset = 50;
    forEachFrequency(header, [&](std::uint16_t& frequency) {
        frequency = load16(in + offset);
        offset += 2;
    });
    // These are full 32-bit fields here, so values outside the range the bit reader is given for
    // version 2 blocks can occur and are refused.
    if (literalBits < -7 || literalBits > 0 || lmdBits < -7 || lmdBits > 0) {
        lzfseDamaged("bit count out of range");
    }
    // Added in 64 bits, since two large 32-bit sizes could wrap around and seem to match the
    // total.
    if (std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes != payloadBytes) {
        lzfseDamaged("payload sizes disagree");
    }
    header.literalBits = literalBits;
    header.lmdBits = lmdBits;
    checkStates(header);
}

void decodeCompressedBlock(const CompressedBlockHeader& header, const std::uint8_t* payload, DecodeOutput& out) {
    // Literals, four at a time from four interleaved states; the count may run up to three past
    // the real literals (whole groups), and the steps copy them in whole words, hence the slack.
    // Left uninitialized: only decoded literals are ever used.
    std::array<std::uint8_t, maxLiteralsPerBlock + 64> literals;
    // Rounding up cannot pass maxLiteralsPerBlock, because checkStates has bounded the count and
    // 40000 is itself a multiple of four. The payload arrives as a bare pointer, so the caller
    // must already have made sure that both payload sizes lie within its input.
    const std::uint32_t literalCount = (header.literalCount + 3) & ~3u;
    if (literalCount != 0) {
        std::array<LiteralDecoderEntry, literalStateCount> table;
        if (!buildLiteralDecoder(header.literalFrequencies, literalStateCount, table.data())) {
            lzfseDamaged("literal frequencies do not fill the states");
        }
        BackwardBitReader in;
        if (!in.start(payload, payload + header.literalPayloadBytes, header.literalBits)) {
            lzfseDamaged("literal stream padding");
        }
        std::uint16_t state0 = header.literalStates[0];
        std::uint16_t state1 = header.literalStates[1];
        std::uint16_t state2 = header.literalStates[2];
        std::uint16_t state3 = header.literalStates[3];
        // The four states share one bit stream and take turns, so their order here must mirror
        // write(), which codes state 3 first because the stream is read backward. One refill
        // serves the whole group, at most 4 × 10 = 40 bits.
        for (std::uint32_t i = 0; i < literalCount; i += 4) {
            in.refill();
            literals[i] = decodeLiteral(state0, table.data(), in);
            literals[i + 1] = decodeLiteral(state1, table.data(), in);
            literals[i + 2] = decodeLiteral(state2, table.data(), in);
            literals[i + 3] = decodeLiteral(state3, table.data(), in);
        }
        // One check after the loop is enough to reject a short stream: the number of literals is
        // fixed beforehand, so values decoded past its end still land within the buffer.
        if (in.overran()) {
            lzfseDamaged("literal stream is too short");
        }
    }

    if (header.matchCount != 0) {
        std::array<ValueDecoderEntry, lStateCount> lTable;
        std::array<ValueDecoderEntry, mStateCount> mTable;
        std::array<ValueDecoderEntry, dStateCount> dTable;
        if (!buildValueDecoder(header.lFrequencies, lStateCount, lValueBits, lBases, lTable.data()) ||
            !buildValueDecoder(header.mFrequencies, mStateCount, mValueBits, mBases, mTable.data()) ||
            !buildValueDecoder(header.dFrequencies, dStateCount, dValueBits, dBases, dTable.data())) {
            lzfseDamaged("match frequencies do not fill the states");
        }
        const std::uint8_t* lmd = payload + header.literalPayloadBytes;
        BackwardBitReader in;
        if (!in.start(lmd, lmd + header.lmdPayloadBytes, header.lmdBits)) {
            lzfseDamaged("match stream padding");
        }
        std::uint16_t lState = header.lState;
        std::uint16_t mState = header.mState;
        std::uint16_t dState = header.dState;
        // Plain pointers rather than `out`: a byte written through the output could alias its
        // fields, and the compiler would reload them at every step.
        std::uint8_t* const start = out.bytes;
        std::uint8_t* destination = out.bytes + out.position;
        std::uint8_t* const blockEnd = out.bytes + out.end;
        const std::uint8_t* literal = literals.data();
        const std::uint8_t* const literalEnd = literals.data() + literalCount;
        std::size_t distance = 0;
        for (std::uint32_t i = 0; i < header.matchCount; ++i) {
            // One refill has to cover a whole triple: 8 + 6 bits for L, 11 + 6 for M and 15 + 8
            // for D, 54 at most.
            in.refill();
            const auto literalRun = static_cast<std::size_t>(decodeValue(lState, lTable.data(), in));
            const auto matchLength = static_cast<std::size_t>(decodeValue(mState, mTable.data(), in));
            // A distance of 0 repeats the previous one.
            if (const std::int32_t coded = decodeValue(dState, dTable.data(), in); coded != 0) {
                distance = static_cast<std::size_t>(coded);
            }
            if (literalRun > static_cast<std::size_t>(literalEnd - literal)) {
                lzfseDamaged("more literals used than the block holds");
            }
            // Checked before either copy, so a triple that does not fit writes nothing. The sum
            // cannot overflow, as its parts are at most 315 and 2359.
            if (literalRun + matchLength > static_cast<std::size_t>(blockEnd - destination)) {
                lzfseDamaged("more bytes than the block announced");
            }
            // The literal buffer's slack and the output's margin take the whole-word overshoot.
            copyWholeWords(destination, literal, literalRun);
            destination += literalRun;
            literal += literalRun;
            // A step without a match leaves its distance unchecked: older streams of ours name
            // none there.
            if (matchLength != 0) {
                // Tested after the literals were copied, so a match may reach into its own
                // triple's literals. The distance starts at 0 in each block, so a match that asks
                // for a repeat before any distance was named is refused here too.
                if (distance == 0 || distance > static_cast<std::size_t>(destination - start)) {
                    lzfseDamaged("match reaches before the start");
                }
                copyMatch(destination, distance, matchLength);
                destination += matchLength;
            }
        }
        if (in.overran()) {
            lzfseDamaged("match stream is too short");
        }
        // The position moves on only once the whole block has decoded; an error thrown earlier
        // leaves it at the block's start, though bytes beyond it may have been written.
        out.position = static_cast<std::size_t>(destination - start);
    }
    // Also covers a block without triples: its literals are not output by anything, so it passes
    // only if it announced zero bytes.
    if (out.position != out.end) {
        lzfseDamaged("fewer bytes than announced");
    }
}

// One block's worth of parse: its literals (with room for the padding to a group of four), and
// per triple the L, M and D symbols with their extra bits.
struct BlockBuilder::Values {
    std::array<std::uint8_t, maxLiteralsPerBlock + 4> literals;
    std::array<std::uint8_t, maxMatchesPerBlock> lSymbols;
    std::array<std::uint8_t, maxMatchesPerBlock> mSymbols;
    std::array<std::uint8_t, maxMatchesPerBlock> dSymbols;
    // Sixteen bits are enough for the extras, the widest being the 15 bits of the largest
    // distances.
    std::array<std::uint16_t, maxMatchesPerBlock> lExtra;
    std::array<std::uint16_t, maxMatchesPerBlock> mExtra;
    std::array<std::uint16_t, maxMatchesPerBlock> dExtra;
    std::array<std::uint32_t, literalSymbolCount> literalCounts;
    std::array<std::uint32_t, lSymbolCount> lCounts;
    std::array<std::uint32_t, mSymbolCount> mCounts;
    std::array<std::uint32_t, dSymbolCount> dCounts;
};

// Large and written before it is read, so left uninitialized apart from the counts.
BlockBuilder::BlockBuilder() : values_(std::make_unique_for_overwrite<Values>()) { clear(); }

// Defined here because the header only declares Values, and destroying the unique_ptr needs the
// complete type.
BlockBuilder::~BlockBuilder() = default;

void BlockBuilder::clear() {
    // The previous distance is forgotten along with the counts because a decoder also starts each
    // block without one; carrying it over would write a repeat that the next block cannot resolve.
    // The header is left alone, as plan() resets it.
    literalCount_ = 0;
    matchCount_ = 0;
    previousDistance_ = 0;
    values_->literalCounts.fill(0);
    values_->lCounts.fill(0);
    values_->mCounts.fill(0);
    values_->dCounts.fill(0);
}

void BlockBuilder::add(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t matchLength,
                       std::uint32_t distance) {
    // The caller must have asked fits() first, as the arrays are filled without a check. L, M and
    // D symbols are counted right away, while literals are counted in plan(), once the padding is
    // known.
    Values& v = *values_;
    std::memcpy(v.literals.data() + literalCount_, literals, literalCount);
    literalCount_ += literalCount;

    // A repeated distance is written as 0. Decoders check a triple's distance even when it has no
    // match, and a 0 before the block's first distance names nothing, so a literal-only triple
    // repeats the distance when there is one and otherwise names 1 (which its literals make valid).
    std::uint32_t coded = 0;
    // Two matches in a row from 100 back are coded as 100 and then 0, and symbol 0 carries no
    // extra bits. The previous distance must follow exactly what a decoder will remember, hence
    // its update to 1 for a literal-only triple that opens the block.
    if (matchLength != 0) {
        coded = distance == previousDistance_ ? 0 : distance;
        previousDistance_ = distance;
    } else if (previousDistance_ == 0) {
        coded = 1;
        previousDistance_ = 1;
    }
    const std::uint32_t l = lSymbols[literalCount];
    const std::uint32_t m = mSymbols[matchLength];
    const std::uint32_t d = dSymbol(coded);
    const std::uint32_t i = matchCount_++;
    v.lSymbols[i] = static_cast<std::uint8_t>(l);
    v.mSymbols[i] = static_cast<std::uint8_t>(m);
    v.dSymbols[i] = static_cast<std::uint8_t>(d);
    v.lExtra[i] = static_cast<std::uint16_t>(literalCount - static_cast<std::uint32_t>(lBases[l]));
    v.mExtra[i] = static_cast<std::uint16_t>(matchLength - static_cast<std::uint32_t>(mBases[m]));
    v.dExtra[i] = static_cast<std::uint16_t>(coded - static_cast<std::uint32_t>(dBases[d]));
    ++v.lCounts[l];
    ++v.mCounts[m];
    ++v.dCounts[d];
}

std::size_t BlockBuilder::plan() {
    Values& v = *values_;
    // Pad to whole groups of four by repeating the last literal, which the triples never use.
    while (literalCount_ % 4 != 0) {
        v.literals[literalCount_] = v.literals[literalCount_ - 1];
        ++literalCount_;
    }
    // The padding is counted too, because it is coded like other literals and its symbol needs
    // states. These counts add to what is there, so plan() may run only once per block, with no
    // add() after it until write() or clear().
    for (std::uint32_t i = 0; i < literalCount_; ++i) {
        ++v.literalCounts[v.literals[i]];
    }
    header_ = {};
    header_.literalCount = literalCount_;
    header_.matchCount = matchCount_;
    normalizeFrequencies(v.literalCounts, literalStateCount, header_.literalFrequencies);
    normalizeFrequencies(v.lCounts, lStateCount, header_.lFrequencies);
    normalizeFrequencies(v.mCounts, mStateCount, header_.mFrequencies);
    normalizeFrequencies(v.dCounts, dStateCount, header_.dFrequencies);
    double bits = tableBits(v.literalCounts, header_.literalFrequencies, literalStateCount) +
                  tableBits(v.lCounts, header_.lFrequencies, lStateCount) +
                  tableBits(v.mCounts, header_.mFrequencies, mStateCount) +
                  tableBits(v.dCounts, header_.dFrequencies, dStateCount);
    // Extra bits are stored as they are, so they cost their full width on top of the entropy
    // estimate for the symbols.
    for (std::size_t s = 0; s < lSymbolCount; ++s) {
        bits += double(v.lCounts[s]) * lValueBits[s];
    }
    for (std::size_t s = 0; s < mSymbolCount; ++s) {
        bits += double(v.mCounts[s]) * mValueBits[s];
    }
    for (std::size_t s = 0; s < dSymbolCount; ++s) {
        bits += double(v.dCounts[s]) * dValueBits[s];
    }
    // The fixed header, its tables (a few bits each), the match stream's leading zeros.
    return v2FixedHeaderSize + frequencyCount / 2 + 8 + static_cast<std::size_t>(bits / 8);
}

void BlockBuilder::write(std::uint32_t rawBytes, std::vector<std::uint8_t>& out) {
    const Values& v = *values_;
    header_.rawBytes = rawBytes;
    // Kept as an offset, since the vector may reallocate while the tables and the payload are
    // appended. The 24 bytes reserved below are filled in last, when the stream sizes and final
    // states are known.
    const std::size_t headerStart = out.size();
    append32(out, magicV2);
    append32(out, header_.rawBytes);
    out.resize(out.size() + 24);
    writeFrequencies(header_, out);
    const std::uint64_t headerSize = out.size() - headerStart;

    // Room for the worst case (ten bits a literal, 54 a triple) and the writers' whole-word stores.
    const std::size_t payloadStart = out.size();
    out.resize(payloadStart + (std::size_t{literalCount_} * 10 + std::size_t{matchCount_} * 54) / 8 + 32);
    std::uint8_t* payload = out.data() + payloadStart;
    {
        std::array<EncoderEntry, literalSymbolCount> table;
        buildEncoder(header_.literalFrequencies, literalStateCount, table.data());
        std::array<std::uint16_t, 4> states{};
        ForwardBitWriter writer(payload);
        // Codes from the last literal to the first, starting at state 0. The states left at the
        // end are the ones the decoder starts from, so they go into the header. The steps of four
        // rely on the padding done by plan().
        for (std::size_t i = literalCount_; i > 0; i -= 4) {
            encodeSymbol(states[3], table[v.literals[i - 1]], writer);
            encodeSymbol(states[2], table[v.literals[i - 2]], writer);
            encodeSymbol(states[1], table[v.literals[i - 3]], writer);
            encodeSymbol(states[0], table[v.literals[i - 4]], writer);
            writer.flush();
        }
        header_.literalBits = writer.finish();
        header_.literalStates = states;
        header_.literalPayloadBytes = static_cast<std::uint32_t>(writer.end() - payload);
    }
    {
        std::array<EncoderEntry, lSymbolCount> lTable;
        std::array<EncoderEntry, mSymbolCount> mTable;
        std::array<EncoderEntry, dSymbolCount> dTable;
        buildEncoder(header_.lFrequencies, lStateCount, lTable.data());
        buildEncoder(header_.mFrequencies, mStateCount, mTable.data());
        buildEncoder(header_.dFrequencies, dStateCount, dTable.data());
        // Eight zero bytes lead the stream, as the reference encoder writes them, so that readers
        // that load whole words before the stream's first byte stay inside it.
        std::uint8_t* lmd = payload + header_.literalPayloadBytes;
        // Must follow the literal stream, whose size decides where this one starts and whose
        // whole-word stores may have spilled into these bytes.
        std::memset(lmd, 0, 8);
        ForwardBitWriter writer(lmd + 8);
        std::uint16_t lState = 0;
        std::uint16_t mState = 0;
        std::uint16_t dState = 0;
        // The exact reverse of decoding: triples from last to first, D before M before L, and
        // extra bits before their symbol. The decoder therefore meets L first, and for each value
        // the symbol before its extra bits. Changing one side's order alone breaks the stream.
        for (std::size_t i = matchCount_; i-- > 0;) {
            writer.push(dValueBits[v.dSymbols[i]], v.dExtra[i]);
            encodeSymbol(dState, dTable[v.dSymbols[i]], writer);
            writer.push(mValueBits[v.mSymbols[i]], v.mExtra[i]);
            encodeSymbol(mState, mTable[v.mSymbols[i]], writer);
            writer.push(lValueBits[v.lSymbols[i]], v.lExtra[i]);
            encodeSymbol(lState, lTable[v.lSymbols[i]], writer);
            writer.flush();
        }
        header_.lmdBits = writer.finish();
        header_.lState = lState;
        header_.mState = mState;
        header_.dState = dState;
        // Measured from the zero bytes, so they count as part of the stream. A decoder stops after
        // the announced number of triples and does not take them for data.
        header_.lmdPayloadBytes = static_cast<std::uint32_t>(writer.end() - lmd);
    }
    // Cuts off the unused part of the worst-case room, so the next block starts right after the
    // match stream.
    out.resize(payloadStart + header_.literalPayloadBytes + header_.lmdPayloadBytes);

    // Shifts the closing counts from [-7, 0] to [0, 7] for their three-bit fields; -3 is stored as
    // 4, and readV2Header subtracts the 7 again.
    const auto bits = [](int closingBits) { return static_cast<std::uint64_t>(closingBits + 7); };
    // The fields are joined without masks, so each must fit its width. The block limits see to
    // that: 40000 literals at ten bits come to about 50000 bytes, far below what 20 bits can hold.
    store64(out, headerStart + 8,
            std::uint64_t{header_.literalCount} | std::uint64_t{header_.literalPayloadBytes} << 20 |
                std::uint64_t{header_.matchCount} << 40 | bits(header_.literalBits) << 60);
    store64(out, headerStart + 16,
            std::uint64_t{header_.literalStates[0]} | std::uint64_t{header_.literalStates[1]} << 10 |
                std::uint64_t{header_.literalStates[2]} << 20 | std::uint64_t{header_.literalStates[3]} << 30 |
                std::uint64_t{header_.lmdPayloadBytes} << 40 | bits(header_.lmdBits) << 60);
    store64(out, headerStart + 24,
            headerSize | std::uint64_t{header_.lState} << 32 | std::uint64_t{header_.mState} << 42 |
                std::uint64_t{header_.dState} << 52);
    clear();
}

}  // namespace tovu::platform::lzfse
