#include "TovuPlatform/compression/LzfseBlock.h"

#include <algorithm>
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
constexpr std::int32_t lBases[lSymbolCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::uint8_t mValueBits[mSymbolCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::int32_t mBases[mSymbolCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::uint8_t dValueBits[dSymbolCount] = {
    0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr std::int32_t dBases[dSymbolCount] = {
    0,     1,     2,     3,     4,     6,     8,     10,    12,     16,     20,     24,     28,
    36,    44,    52,    60,    76,    92,    108,   124,   156,   188,    220,    252,    316,
    380,   444,   508,   636,   764,   892,   1020,  1276,  1532,  1788,   2044,   2556,   3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284, 14332, 16380,  20476,  24572,  28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

constexpr std::uint32_t magicV2 = 0x32787662;  // "bvx2"
constexpr int frequencyCount = lSymbolCount + mSymbolCount + dSymbolCount + literalSymbolCount;

[[noreturn]] void damaged(const char* what) {
    throw LzfseError(LzfseErrorCode::damaged, std::string("LZFSE block is damaged: ") + what);
}

void store64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
    std::memcpy(out.data() + at, &value, 8);
}

std::uint32_t field(std::uint64_t packed, int offset, int width) {
    return static_cast<std::uint32_t>((packed >> offset) & ((std::uint64_t{1} << width) - 1));
}

// The header's frequency tables in the order they are stored.
template <typename Visit>
void forEachFrequency(CompressedBlockHeader& header, Visit visit) {
    for (auto& f : header.lFrequencies) visit(f);
    for (auto& f : header.mFrequencies) visit(f);
    for (auto& f : header.dFrequencies) visit(f);
    for (auto& f : header.literalFrequencies) visit(f);
}

// Frequencies in a version 2 header use a fixed prefix code read from the least significant bit:
// 0-7 take 2 to 5 bits, 8-23 take 8 bits (prefix 0111), 24-1047 take 14 bits (prefix 1111).
constexpr std::uint8_t frequencyCodeBits[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
constexpr std::uint8_t frequencyCodeValues[32] = {0, 2, 1, 4, 0, 3, 1, 0, 0, 2, 1, 5, 0, 3, 1, 0,
                                                  0, 2, 1, 6, 0, 3, 1, 0, 0, 2, 1, 7, 0, 3, 1, 0};
constexpr std::uint8_t shortFrequencyCodes[8] = {0, 2, 1, 5, 3, 11, 19, 27};

void readFrequencies(const std::uint8_t* in, const std::uint8_t* end, CompressedBlockHeader& header) {
    std::uint32_t accumulator = 0;
    int available = 0;
    bool ok = true;
    forEachFrequency(header, [&](std::uint16_t& frequency) {
        while (in < end && available <= 24) {
            accumulator |= static_cast<std::uint32_t>(*in++) << available;
            available += 8;
        }
        const int bits = frequencyCodeBits[accumulator & 31];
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
        damaged("frequency tables do not fit the header");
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
            code = 0x7u | static_cast<std::uint32_t>(frequency - 8) << 4;
            bits = 8;
        } else {
            code = 0xFu | static_cast<std::uint32_t>(frequency - 24) << 4;
            bits = 14;
        }
        accumulator |= code << pending;
        pending += bits;
        while (pending >= 8) {
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            pending -= 8;
        }
    });
    if (pending > 0) {
        out.push_back(static_cast<std::uint8_t>(accumulator));
    }
}

void checkStates(const CompressedBlockHeader& header) {
    for (const std::uint16_t state : header.literalStates) {
        if (state >= literalStateCount) {
            damaged("literal state out of range");
        }
    }
    if (header.lState >= lStateCount || header.mState >= mStateCount || header.dState >= dStateCount) {
        damaged("match state out of range");
    }
    if (header.literalCount > maxLiteralsPerBlock) {
        damaged("too many literals");
    }
}

int symbolOf(std::uint32_t value, const std::int32_t* bases, int count) {
    return static_cast<int>(std::upper_bound(bases, bases + count, static_cast<std::int32_t>(value)) - bases) - 1;
}

// A value as its symbol plus extra bits, ready to be written.
struct CodedValue {
    std::uint8_t symbol;
    std::uint32_t extra;
};

CodedValue code(std::uint32_t value, const std::int32_t* bases, int count) {
    const int symbol = symbolOf(value, bases, count);
    return {static_cast<std::uint8_t>(symbol), value - static_cast<std::uint32_t>(bases[symbol])};
}

}  // namespace

std::size_t readV2Header(std::span<const std::uint8_t> bytes, CompressedBlockHeader& header) {
    const std::uint64_t packed0 = load64(bytes.data() + 8);
    const std::uint64_t packed1 = load64(bytes.data() + 16);
    const std::uint64_t packed2 = load64(bytes.data() + 24);
    header.rawBytes = load32(bytes.data() + 4);
    header.literalCount = field(packed0, 0, 20);
    header.literalPayloadBytes = field(packed0, 20, 20);
    header.matchCount = field(packed0, 40, 20);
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
    if (headerSize < v2FixedHeaderSize || headerSize > bytes.size()) {
        damaged("header size out of range");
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
    std::size_t offset = 50;
    forEachFrequency(header, [&](std::uint16_t& frequency) {
        frequency = load16(in + offset);
        offset += 2;
    });
    if (literalBits < -7 || literalBits > 0 || lmdBits < -7 || lmdBits > 0) {
        damaged("bit count out of range");
    }
    if (std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes != payloadBytes) {
        damaged("payload sizes disagree");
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
    const std::uint32_t literalCount = (header.literalCount + 3) & ~3u;
    if (literalCount != 0) {
        std::array<LiteralDecoderEntry, literalStateCount> table;
        if (!buildLiteralDecoder(header.literalFrequencies, literalStateCount, table.data())) {
            damaged("literal frequencies do not fill the states");
        }
        BackwardBitReader in;
        if (!in.start(payload, payload + header.literalPayloadBytes, header.literalBits)) {
            damaged("literal stream padding");
        }
        std::uint16_t state0 = header.literalStates[0];
        std::uint16_t state1 = header.literalStates[1];
        std::uint16_t state2 = header.literalStates[2];
        std::uint16_t state3 = header.literalStates[3];
        for (std::uint32_t i = 0; i < literalCount; i += 4) {
            in.refill();
            literals[i] = decodeLiteral(state0, table.data(), in);
            literals[i + 1] = decodeLiteral(state1, table.data(), in);
            literals[i + 2] = decodeLiteral(state2, table.data(), in);
            literals[i + 3] = decodeLiteral(state3, table.data(), in);
        }
        if (in.overran()) {
            damaged("literal stream is too short");
        }
    }

    if (header.matchCount != 0) {
        std::array<ValueDecoderEntry, lStateCount> lTable;
        std::array<ValueDecoderEntry, mStateCount> mTable;
        std::array<ValueDecoderEntry, dStateCount> dTable;
        if (!buildValueDecoder(header.lFrequencies, lStateCount, lValueBits, lBases, lTable.data()) ||
            !buildValueDecoder(header.mFrequencies, mStateCount, mValueBits, mBases, mTable.data()) ||
            !buildValueDecoder(header.dFrequencies, dStateCount, dValueBits, dBases, dTable.data())) {
            damaged("match frequencies do not fill the states");
        }
        const std::uint8_t* lmd = payload + header.literalPayloadBytes;
        BackwardBitReader in;
        if (!in.start(lmd, lmd + header.lmdPayloadBytes, header.lmdBits)) {
            damaged("match stream padding");
        }
        std::uint16_t lState = header.lState;
        std::uint16_t mState = header.mState;
        std::uint16_t dState = header.dState;
        LiteralSource source{literals.data(), literalCount, literals.size()};
        std::size_t distance = 0;
        for (std::uint32_t i = 0; i < header.matchCount; ++i) {
            in.refill();
            const auto literalRun = static_cast<std::size_t>(decodeValue(lState, lTable.data(), in));
            const auto matchLength = static_cast<std::size_t>(decodeValue(mState, mTable.data(), in));
            // A distance of 0 repeats the previous one.
            if (const std::int32_t coded = decodeValue(dState, dTable.data(), in); coded != 0) {
                distance = static_cast<std::size_t>(coded);
            }
            literalsThenMatch(out, source, literalRun, matchLength, distance);
        }
        if (in.overran()) {
            damaged("match stream is too short");
        }
    }
    if (out.position != out.end) {
        damaged("fewer bytes than announced");
    }
}

void encodeCompressedBlock(std::span<const std::uint8_t> input, std::span<const LzSequence> sequences,
                           std::vector<std::uint8_t>& out) {
    CompressedBlockHeader header;
    header.rawBytes = static_cast<std::uint32_t>(input.size());
    header.matchCount = static_cast<std::uint32_t>(sequences.size());

    // Gather the literals and code the triples, counting symbols as we go. A repeated distance is
    // written as 0. Decoders check a triple's distance even when it has no match, and a 0 before
    // the block's first distance names nothing, so a literal-only triple repeats the distance
    // when there is one and otherwise names 1 (which the literals themselves make valid).
    std::vector<std::uint8_t> literals;
    literals.reserve(input.size());
    std::vector<CodedValue> lValues;
    std::vector<CodedValue> mValues;
    std::vector<CodedValue> dValues;
    lValues.reserve(sequences.size());
    mValues.reserve(sequences.size());
    dValues.reserve(sequences.size());
    std::array<std::uint32_t, lSymbolCount> lCounts{};
    std::array<std::uint32_t, mSymbolCount> mCounts{};
    std::array<std::uint32_t, dSymbolCount> dCounts{};
    std::array<std::uint32_t, literalSymbolCount> literalCounts{};
    std::size_t position = 0;
    std::uint32_t previousDistance = 0;
    for (const LzSequence& sequence : sequences) {
        literals.insert(literals.end(), input.begin() + static_cast<std::ptrdiff_t>(position),
                        input.begin() + static_cast<std::ptrdiff_t>(position + sequence.literalCount));
        position += sequence.literalCount + sequence.matchLength;
        std::uint32_t distance = 0;
        if (sequence.matchLength != 0 && sequence.distance != previousDistance) {
            distance = sequence.distance;
            previousDistance = distance;
        } else if (sequence.matchLength == 0 && previousDistance == 0) {
            distance = 1;
            previousDistance = distance;
        }
        lValues.push_back(code(sequence.literalCount, lBases, lSymbolCount));
        mValues.push_back(code(sequence.matchLength, mBases, mSymbolCount));
        dValues.push_back(code(distance, dBases, dSymbolCount));
        ++lCounts[lValues.back().symbol];
        ++mCounts[mValues.back().symbol];
        ++dCounts[dValues.back().symbol];
    }
    // Pad to whole groups of four by repeating the last literal, which the triples never use.
    while (literals.size() % 4 != 0) {
        literals.push_back(literals.back());
    }
    for (const std::uint8_t literal : literals) {
        ++literalCounts[literal];
    }
    header.literalCount = static_cast<std::uint32_t>(literals.size());
    normalizeFrequencies(literalCounts, literalStateCount, header.literalFrequencies);
    normalizeFrequencies(lCounts, lStateCount, header.lFrequencies);
    normalizeFrequencies(mCounts, mStateCount, header.mFrequencies);
    normalizeFrequencies(dCounts, dStateCount, header.dFrequencies);

    std::vector<std::uint8_t> payload;
    payload.reserve(literals.size() + sequences.size() * 4 + 16);
    {
        std::array<EncoderEntry, literalSymbolCount> table;
        buildEncoder(header.literalFrequencies, literalStateCount, table.data());
        std::array<std::uint16_t, 4> states{};
        ForwardBitWriter writer(payload);
        for (std::size_t i = literals.size(); i > 0; i -= 4) {
            encodeSymbol(states[3], table[literals[i - 1]], writer);
            encodeSymbol(states[2], table[literals[i - 2]], writer);
            encodeSymbol(states[1], table[literals[i - 3]], writer);
            encodeSymbol(states[0], table[literals[i - 4]], writer);
            writer.flush();
        }
        header.literalBits = writer.finish();
        header.literalStates = states;
        header.literalPayloadBytes = static_cast<std::uint32_t>(payload.size());
    }
    {
        std::array<EncoderEntry, lSymbolCount> lTable;
        std::array<EncoderEntry, mSymbolCount> mTable;
        std::array<EncoderEntry, dSymbolCount> dTable;
        buildEncoder(header.lFrequencies, lStateCount, lTable.data());
        buildEncoder(header.mFrequencies, mStateCount, mTable.data());
        buildEncoder(header.dFrequencies, dStateCount, dTable.data());
        // Eight zero bytes lead the stream, as the reference encoder writes them, so that readers
        // that load whole words before the stream's first byte stay inside it.
        payload.resize(payload.size() + 8, 0);
        ForwardBitWriter writer(payload);
        std::uint16_t lState = 0;
        std::uint16_t mState = 0;
        std::uint16_t dState = 0;
        const auto put = [&writer](const CodedValue& value, const std::uint8_t* valueBits, std::uint16_t& state,
                                   const EncoderEntry* table) {
            writer.push(valueBits[value.symbol], value.extra);
            encodeSymbol(state, table[value.symbol], writer);
        };
        for (std::size_t i = sequences.size(); i > 0; --i) {
            put(dValues[i - 1], dValueBits, dState, dTable.data());
            put(mValues[i - 1], mValueBits, mState, mTable.data());
            put(lValues[i - 1], lValueBits, lState, lTable.data());
            writer.flush();
        }
        header.lmdBits = writer.finish();
        header.lState = lState;
        header.mState = mState;
        header.dState = dState;
        header.lmdPayloadBytes = static_cast<std::uint32_t>(payload.size() - header.literalPayloadBytes);
    }

    const std::size_t headerStart = out.size();
    append32(out, magicV2);
    append32(out, header.rawBytes);
    out.resize(out.size() + 24);
    writeFrequencies(header, out);
    const std::uint64_t headerSize = out.size() - headerStart;
    const auto bits = [](int closingBits) { return static_cast<std::uint64_t>(closingBits + 7); };
    store64(out, headerStart + 8,
            std::uint64_t{header.literalCount} | std::uint64_t{header.literalPayloadBytes} << 20 |
                std::uint64_t{header.matchCount} << 40 | bits(header.literalBits) << 60);
    store64(out, headerStart + 16,
            std::uint64_t{header.literalStates[0]} | std::uint64_t{header.literalStates[1]} << 10 |
                std::uint64_t{header.literalStates[2]} << 20 | std::uint64_t{header.literalStates[3]} << 30 |
                std::uint64_t{header.lmdPayloadBytes} << 40 | bits(header.lmdBits) << 60);
    store64(out, headerStart + 24,
            headerSize | std::uint64_t{header.lState} << 32 | std::uint64_t{header.mState} << 42 |
                std::uint64_t{header.dState} << 52);
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace tovu::platform::lzfse
