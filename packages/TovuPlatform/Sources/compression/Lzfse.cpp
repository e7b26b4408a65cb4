#include "TovuPlatform/compression/Lzfse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "TovuPlatform/compression/LittleEndian.h"
#include "TovuPlatform/compression/LzfseBlock.h"
#include "TovuPlatform/compression/Lzvn.h"
#include "TovuPlatform/compression/MatchFinder.h"

namespace tovu::platform {

namespace {

using namespace lzfse;

// Block magics: "bvx" and a kind letter, read as little-endian words.
constexpr std::uint32_t endOfStreamMagic = 0x24787662;   // "bvx$"
constexpr std::uint32_t uncompressedMagic = 0x2d787662;  // "bvx-"
constexpr std::uint32_t compressedV1Magic = 0x31787662;  // "bvx1"
constexpr std::uint32_t compressedV2Magic = 0x32787662;  // "bvx2"
constexpr std::uint32_t lzvnMagic = 0x6e787662;          // "bvxn"

constexpr std::size_t uncompressedHeaderSize = 8;
constexpr std::size_t lzvnHeaderSize = 12;

// Inputs below this size go into one LZVN block, which suits short text better.
constexpr std::size_t lzvnThreshold = 4096;

// The parser keeps 32-bit positions, so very large inputs are parsed in independent segments.
constexpr std::size_t segmentSize = std::size_t{1} << 30;

[[noreturn]] void damaged(const std::string& what) {
    throw LzfseError(LzfseErrorCode::damaged, "LZFSE stream is damaged: " + what);
}

// A large buffer's fresh pages are each faulted in and cleared by the kernel at their first touch:
// for a 32 MiB output that took more time than decoding into it (8,192 faults). Asks for huge
// pages across the buffer's whole 2 MiB stretches before anything touches them, so that they
// come a few at a time. Only advice: where it is not taken, the pages come as before.
void adviseHugePages(std::vector<std::uint8_t>& buffer) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t start = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (first + buffer.capacity()) & ~(hugePage - 1);
    if (end > start) {
        // Page arithmetic on the buffer's own address: nothing here is dereferenced.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // NOLINT(performance-no-int-to-ptr)
    }
}

// Reads blocks one by one into one buffer: a first walk over the block headers sums the sizes
// they announce (up to the caller's limit) so that the buffer is taken once, with the spare bytes
// that whole-word copies need after its end.
class StreamDecoder {
public:
    StreamDecoder(std::span<const std::uint8_t> stream, std::size_t maximumSize)
        : stream_(stream), maximumSize_(maximumSize) {}

    std::vector<std::uint8_t> run() {
        const std::size_t room = announcedSize() + copyMargin;
        output_.reserve(room);
        adviseHugePages(output_);
        output_.resize(room);
        while (true) {
            const std::uint32_t magic = load32(need(4));
            switch (magic) {
                case endOfStreamMagic:
                    if (stream_.size() - offset_ != 4) {
                        damaged("bytes after the end-of-stream block");
                    }
                    output_.resize(size_);
                    return std::move(output_);
                case uncompressedMagic:
                    uncompressedBlock();
                    break;
                case lzvnMagic:
                    lzvnBlock();
                    break;
                case compressedV1Magic:
                    compressedBlock(true);
                    break;
                case compressedV2Magic:
                    compressedBlock(false);
                    break;
                default:
                    damaged("unknown block magic");
            }
        }
    }

private:
    // The raw bytes that the stream's well-formed block headers announce, at most the limit. The
    // walk stops quietly at anything odd: decoding proper reports it.
    std::size_t announcedSize() const {
        std::size_t total = 0;
        std::size_t at = 0;
        const auto has = [&](std::size_t count) { return count <= stream_.size() - at; };
        while (has(8) && total < maximumSize_) {
            const std::uint32_t magic = load32(stream_.data() + at);
            const std::uint32_t rawBytes = load32(stream_.data() + at + 4);
            std::size_t blockSize = 0;
            if (magic == uncompressedMagic) {
                blockSize = uncompressedHeaderSize + std::size_t{rawBytes};
            } else if (magic == lzvnMagic && has(lzvnHeaderSize)) {
                blockSize = lzvnHeaderSize + std::size_t{load32(stream_.data() + at + 8)};
            } else if (magic == compressedV1Magic && has(v1HeaderSize)) {
                blockSize = v1HeaderSize + std::size_t{load32(stream_.data() + at + 8)};
            } else if (magic == compressedV2Magic && has(v2FixedHeaderSize)) {
                const std::uint64_t packed0 = load64(stream_.data() + at + 8);
                const std::uint64_t packed1 = load64(stream_.data() + at + 16);
                blockSize = std::size_t{load32(stream_.data() + at + 24)} + ((packed0 >> 20) & 0xFFFFF) +
                            ((packed1 >> 40) & 0xFFFFF);
            } else {
                break;
            }
            // A damaged header can announce a block shorter than its own magic: the walk would never
            // move on. The decode proper reports such a stream; here the walk just stops.
            if (blockSize < 8 || !has(blockSize)) {
                break;
            }
            total += std::min<std::size_t>(rawBytes, maximumSize_ - total);
            at += blockSize;
        }
        return total;
    }

    // The next `count` bytes of the stream, which must be there.
    const std::uint8_t* need(std::size_t count) const {
        if (count > stream_.size() - offset_) {
            damaged("truncated");
        }
        return stream_.data() + offset_;
    }

    // The room for a block's bytes, refusing before allocating when the limit would be passed.
    // The first walk normally took it already.
    DecodeOutput grow(std::uint32_t rawBytes) {
        if (rawBytes > maximumSize_ - size_) {
            throw LzfseError(LzfseErrorCode::tooLarge, "LZFSE stream holds more bytes than expected");
        }
        const std::size_t end = size_ + rawBytes;
        if (end + copyMargin > output_.size()) {
            output_.resize(end + copyMargin);
        }
        return {output_.data(), size_, end};
    }

    void uncompressedBlock() {
        const std::uint32_t rawBytes = load32(need(uncompressedHeaderSize) + 4);
        const std::uint8_t* bytes = need(uncompressedHeaderSize + std::size_t{rawBytes}) + uncompressedHeaderSize;
        const DecodeOutput out = grow(rawBytes);
        if (rawBytes != 0) {
            std::memcpy(out.bytes + out.position, bytes, rawBytes);
        }
        size_ = out.end;
        offset_ += uncompressedHeaderSize + rawBytes;
    }

    void lzvnBlock() {
        const std::uint8_t* header = need(lzvnHeaderSize);
        const std::uint32_t rawBytes = load32(header + 4);
        const std::uint32_t payloadBytes = load32(header + 8);
        const std::uint8_t* payload = need(lzvnHeaderSize + std::size_t{payloadBytes}) + lzvnHeaderSize;
        DecodeOutput out = grow(rawBytes);
        decodeLzvn({payload, payloadBytes}, out);
        size_ = out.end;
        offset_ += lzvnHeaderSize + payloadBytes;
    }

    void compressedBlock(bool version1) {
        CompressedBlockHeader header;
        std::size_t headerSize = v1HeaderSize;
        if (version1) {
            readV1Header({need(v1HeaderSize), v1HeaderSize}, header);
        } else {
            need(v2FixedHeaderSize);
            headerSize = readV2Header(stream_.subspan(offset_), header);
        }
        const std::size_t blockSize =
            headerSize + std::size_t{header.literalPayloadBytes} + std::size_t{header.lmdPayloadBytes};
        const std::uint8_t* payload = need(blockSize) + headerSize;
        DecodeOutput out = grow(header.rawBytes);
        decodeCompressedBlock(header, payload, out);
        size_ = out.end;
        offset_ += blockSize;
    }

    std::span<const std::uint8_t> stream_;
    std::size_t maximumSize_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;  // bytes decoded so far
    std::vector<std::uint8_t> output_;
};

void appendUncompressedBlock(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    append32(out, uncompressedMagic);
    append32(out, static_cast<std::uint32_t>(input.size()));
    out.insert(out.end(), input.begin(), input.end());
}

void appendSmallInput(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    // An LZVN block costs twelve bytes of header and eight of end marker, four more than a stored
    // block: the shortest inputs cannot gain, so they are stored without a parse.
    if (input.size() < 8) {
        appendUncompressedBlock(input, out);
        return;
    }
    const std::vector<std::uint8_t> payload = encodeLzvn(input);
    if (lzvnHeaderSize + payload.size() >= uncompressedHeaderSize + input.size()) {
        appendUncompressedBlock(input, out);
        return;
    }
    append32(out, lzvnMagic);
    append32(out, static_cast<std::uint32_t>(input.size()));
    append32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Turns the parse of one segment into blocks within the format's limits as it comes, splitting
// literal runs and matches that are longer than one triple can carry.
class BlockWriter final : public SequenceSink {
public:
    BlockWriter(std::span<const std::uint8_t> segment, std::vector<std::uint8_t>& out) : segment_(segment), out_(out) {}

    void add(const LzSequence& sequence) override {
        std::uint32_t literalCount = sequence.literalCount;
        std::uint32_t matchLength = sequence.matchLength;
        while (literalCount > maxLValue) {
            triple(maxLValue, 0, 0);
            literalCount -= maxLValue;
        }
        while (matchLength > maxMValue) {
            triple(literalCount, maxMValue, sequence.distance);
            literalCount = 0;
            matchLength -= maxMValue;
        }
        if (literalCount != 0 || matchLength != 0) {
            triple(literalCount, matchLength, matchLength == 0 ? 0 : sequence.distance);
        }
    }

    void finish() {
        if (!block_.empty()) {
            writeBlock();
        }
    }

private:
    void triple(std::uint32_t literalCount, std::uint32_t matchLength, std::uint32_t distance) {
        if (!block_.fits(literalCount)) {
            writeBlock();
        }
        block_.add(segment_.data() + blockStart_ + blockBytes_, literalCount, matchLength, distance);
        blockBytes_ += std::size_t{literalCount} + matchLength;
    }

    // A block that would not shrink its bytes is stored as they are, coded only when the estimate
    // promises a gain; later blocks may still refer back into it, since distances count in the
    // decoded output.
    void writeBlock() {
        const auto bytes = segment_.subspan(blockStart_, blockBytes_);
        const std::size_t storedSize = uncompressedHeaderSize + bytes.size();
        if (block_.plan() >= storedSize) {
            block_.clear();
            appendUncompressedBlock(bytes, out_);
        } else {
            const std::size_t before = out_.size();
            block_.write(static_cast<std::uint32_t>(bytes.size()), out_);
            if (out_.size() - before >= storedSize) {
                out_.resize(before);
                appendUncompressedBlock(bytes, out_);
            }
        }
        blockStart_ += blockBytes_;
        blockBytes_ = 0;
    }

    std::span<const std::uint8_t> segment_;
    std::vector<std::uint8_t>& out_;
    BlockBuilder block_;
    std::size_t blockStart_ = 0;
    std::size_t blockBytes_ = 0;
};

void appendLargeInput(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    for (std::size_t offset = 0; offset < input.size(); offset += segmentSize) {
        const auto segment = input.subspan(offset, std::min(segmentSize, input.size() - offset));
        BlockWriter blocks(segment, out);
        findSequencesQuickly(segment, maxDValue, blocks);
        blocks.finish();
    }
}

}  // namespace

std::vector<std::uint8_t> lzfseDecode(std::span<const std::uint8_t> stream, std::size_t maximumSize) {
    return StreamDecoder(stream, maximumSize).run();
}

std::vector<std::uint8_t> lzfseEncode(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 2 + 64);
    if (input.size() < lzvnThreshold) {
        if (!input.empty()) {
            appendSmallInput(input, out);
        }
    } else {
        appendLargeInput(input, out);
    }
    append32(out, endOfStreamMagic);
    return out;
}

}  // namespace tovu::platform
