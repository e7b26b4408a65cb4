#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "TovuPlatform/compression/MatchCopy.h"
#include "TovuPlatform/compression/MatchFinder.h"

namespace tovu::platform::lzfse {

// An LZFSE compressed block: literals entropy-coded in four interleaved streams, then a stream of
// (literal count L, match length M, distance D) triples, each coded with its own state table.

constexpr int literalStateCount = 1024;
constexpr int lStateCount = 64;
constexpr int mStateCount = 64;
constexpr int dStateCount = 256;
constexpr int literalSymbolCount = 256;
constexpr int lSymbolCount = 20;
constexpr int mSymbolCount = 20;
constexpr int dSymbolCount = 64;

// What one block may hold, as every decoder sizes its buffers.
constexpr std::uint32_t maxLiteralsPerBlock = 40000;
constexpr std::uint32_t maxMatchesPerBlock = 10000;
constexpr std::uint32_t maxLValue = 315;
constexpr std::uint32_t maxMValue = 2359;
constexpr std::uint32_t maxDValue = 262139;

// The fixed part of a version 2 header, before its packed frequency tables.
constexpr std::size_t v2FixedHeaderSize = 32;
// A version 1 header: frequencies stored plainly, laid out as the C structure with its tail padding.
constexpr std::size_t v1HeaderSize = 772;

struct CompressedBlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;  // closing bit counts of the two streams, in [-7, 0]
    int lmdBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    std::array<std::uint16_t, lSymbolCount> lFrequencies{};
    std::array<std::uint16_t, mSymbolCount> mFrequencies{};
    std::array<std::uint16_t, dSymbolCount> dFrequencies{};
    std::array<std::uint16_t, literalSymbolCount> literalFrequencies{};
};

// Reads a version 2 header (magic included) and returns its size; `bytes` must hold at least the
// fixed part. Throws LzfseError when a field is out of range or the header is cut short.
std::size_t readV2Header(std::span<const std::uint8_t> bytes, CompressedBlockHeader& header);

// Reads a version 1 header; `bytes` must hold v1HeaderSize bytes.
void readV1Header(std::span<const std::uint8_t> bytes, CompressedBlockHeader& header);

// Decodes the block's payload (both streams, right after its header) into
// out.bytes[out.position, out.end), which spans header.rawBytes bytes and must come out exactly
// full; earlier output may be referenced. Throws LzfseError.
void decodeCompressedBlock(const CompressedBlockHeader& header, const std::uint8_t* payload, DecodeOutput& out);

// Gathers one version 2 block as the parse produces it: its literals and triples within the
// per-block limits, each value coded and counted as it comes, then writes the block.
class BlockBuilder {
public:
    BlockBuilder();
    ~BlockBuilder();
    BlockBuilder(const BlockBuilder&) = delete;
    BlockBuilder& operator=(const BlockBuilder&) = delete;

    bool empty() const { return matchCount_ == 0; }

    // Whether one more triple carrying `literalCount` literals still fits in the block.
    bool fits(std::uint32_t literalCount) const {
        return matchCount_ < maxMatchesPerBlock && literalCount_ + literalCount <= maxLiteralsPerBlock;
    }

    // Adds `literalCount` (at most maxLValue) bytes as they are, then a match of `matchLength`
    // (at most maxMValue) bytes from `distance` back; a triple without a match has distance 0.
    void add(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t matchLength,
             std::uint32_t distance);

    // Fixes the block's frequency tables and returns about how many bytes the block will take,
    // so that a block that would not shrink can be stored without coding it first.
    std::size_t plan();

    // After plan(): appends the block, which decodes to `rawBytes` bytes, and starts the next one.
    void write(std::uint32_t rawBytes, std::vector<std::uint8_t>& out);

    // Drops what was gathered and starts the next block.
    void clear();

private:
    struct Values;
    std::unique_ptr<Values> values_;
    std::uint32_t literalCount_ = 0;
    std::uint32_t matchCount_ = 0;
    std::uint32_t previousDistance_ = 0;
    CompressedBlockHeader header_;
};

}  // namespace tovu::platform::lzfse
