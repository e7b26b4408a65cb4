#include "TovuPlatform/compression/Lzfse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TovuPlatform/compression/LzfseBlock.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes readShared(const std::string& name) {
    return bytesOf(tovu::testing::readFile(tovu::testing::sharedTestData() / "lzfse" / name));
}

// The streams the reference encoder made, with the block kinds it chose.
struct ReferenceCase {
    const char* name;
    const char* firstBlock;
};

const ReferenceCase referenceCases[] = {
    {"one-byte", "bvx-"},     {"short-text", "bvx-"},   {"note-3k", "bvxn"},
    {"note-20k", "bvx2"},     {"zeros-5k", "bvx2"},     {"repeat-300k", "bvx2"},
    {"random-70k", "bvx2"},   {"mixed-unicode", "bvx2"}, {"spec-485k", "bvx2"},
    {"big-3m", "bvx2"},
};

std::string magicAt(const Bytes& stream, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(stream.data() + offset), 4);
}

// The magics of a stream's blocks, walking their headers.
std::vector<std::string> blockKinds(const Bytes& stream) {
    std::vector<std::string> kinds;
    std::size_t offset = 0;
    const auto word = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, stream.data() + offset + at, 4);
        return std::size_t{value};
    };
    while (offset + 4 <= stream.size()) {
        const std::string magic = magicAt(stream, offset);
        kinds.push_back(magic);
        if (magic == "bvx-") {
            offset += 8 + word(4);
        } else if (magic == "bvxn") {
            offset += 12 + word(8);
        } else if (magic == "bvx2") {
            lzfse::CompressedBlockHeader header;
            const std::size_t headerSize =
                lzfse::readV2Header(std::span(stream).subspan(offset), header);
            offset += headerSize + header.literalPayloadBytes + header.lmdPayloadBytes;
        } else {
            break;
        }
    }
    return kinds;
}

void expectDamaged(const Bytes& stream, std::size_t maximumSize) {
    try {
        lzfseDecode(stream, maximumSize);
        ADD_FAILURE() << "decoded a damaged stream";
    } catch (const LzfseError& error) {
        EXPECT_EQ(error.code(), LzfseErrorCode::damaged) << error.what();
    }
}

TEST(LzfseTests, DecodesEveryReferenceStreamByteForByte) {
    for (const ReferenceCase& reference : referenceCases) {
        SCOPED_TRACE(reference.name);
        const Bytes input = readShared(std::string(reference.name) + ".bin");
        const Bytes stream = readShared(std::string(reference.name) + ".lzfse");
        EXPECT_EQ(magicAt(stream, 0), reference.firstBlock);
        const Bytes decoded = lzfseDecode(stream, input.size());
        EXPECT_TRUE(decoded == input);
    }
}

TEST(LzfseTests, EncodesCloseToTheReferenceSizeAndDecodesBack) {
    for (const ReferenceCase& reference : referenceCases) {
        SCOPED_TRACE(reference.name);
        const Bytes input = readShared(std::string(reference.name) + ".bin");
        const Bytes stream = readShared(std::string(reference.name) + ".lzfse");
        const Bytes encoded = lzfseEncode(input);
        EXPECT_TRUE(lzfseDecode(encoded, input.size()) == input);
        std::printf("%-14s input %8zu  reference %8zu  ours %8zu  ratio %.4f\n", reference.name, input.size(),
                    stream.size(), encoded.size(), double(encoded.size()) / double(stream.size()));
        EXPECT_LE(double(encoded.size()), double(stream.size()) * 1.03 + 8);
    }
}

TEST(LzfseTests, EncoderPicksTheBlockKindThatFits) {
    std::mt19937 random(7);
    Bytes noise(150000);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    const Bytes note = readShared("note-20k.bin");
    struct Case {
        const char* name;
        Bytes input;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {"empty", {}, {"bvx$"}},
        {"one byte", {'x'}, {"bvx-", "bvx$"}},
        {"short note", Bytes(note.begin(), note.begin() + 3000), {"bvxn", "bvx$"}},
        {"just under the LZVN limit", Bytes(note.begin(), note.begin() + 4095), {"bvxn", "bvx$"}},
        {"at the LZVN limit", Bytes(note.begin(), note.begin() + 4096), {"bvx2", "bvx$"}},
        // Noise does not shrink, so its blocks are stored as they are.
        {"noise", noise, {"bvx-", "bvx-", "bvx-", "bvx-", "bvx$"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes encoded = lzfseEncode(test.input);
        EXPECT_EQ(blockKinds(encoded), test.kinds);
        EXPECT_TRUE(lzfseDecode(encoded, test.input.size()) == test.input);
    }
}

// Inputs that reach the format's limits: runs longer than one triple carries, the farthest
// distance, one byte beyond it, and blocks full of matches or of literals.
TEST(LzfseTests, RoundTripsInputsAtTheFormatLimits) {
    std::mt19937 random(11);
    const auto noise = [&](std::size_t size) {
        Bytes bytes(size);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        return bytes;
    };
    const auto repeatedAt = [&](std::size_t distance) {
        Bytes bytes = noise(distance);
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 5000);
        return bytes;
    };
    Bytes manyMatches;
    for (int i = 0; i < 60000; ++i) {
        const std::string word = "w" + std::to_string(random() % 500) + " ";
        manyMatches.insert(manyMatches.end(), word.begin(), word.end());
    }
    Bytes textAndNoise = readShared("note-20k.bin");
    const Bytes tail = noise(120000);
    textAndNoise.insert(textAndNoise.end(), tail.begin(), tail.end());
    textAndNoise.insert(textAndNoise.end(), textAndNoise.begin(), textAndNoise.begin() + 20000);
    const std::pair<const char*, Bytes> cases[] = {
        {"long run", Bytes(100000, 'a')},
        {"farthest distance", repeatedAt(262139)},
        {"beyond the farthest distance", repeatedAt(262140)},
        {"many matches", manyMatches},
        {"match into a stored block", textAndNoise},
        {"byte patterns", [] {
             Bytes bytes;
             for (std::uint32_t i = 0; i < 70000; ++i) {
                 bytes.push_back(static_cast<std::uint8_t>((i * i) >> 3));
             }
             return bytes;
         }()},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        const Bytes encoded = lzfseEncode(input);
        EXPECT_TRUE(lzfseDecode(encoded, input.size()) == input);
    }
}

// Our blocks keep to what every decoder expects: literal counts in whole groups of four within
// the per-block limits, and eight zero bytes before the match stream.
TEST(LzfseTests, EncodedBlocksKeepTheLayoutDecodersExpect) {
    const Bytes input = readShared("spec-485k.bin");
    const Bytes encoded = lzfseEncode(input);
    std::size_t offset = 0;
    int blocks = 0;
    while (magicAt(encoded, offset) == "bvx2") {
        lzfse::CompressedBlockHeader header;
        const std::size_t headerSize = lzfse::readV2Header(std::span(encoded).subspan(offset), header);
        EXPECT_EQ(header.literalCount % 4, 0u);
        EXPECT_LE(header.literalCount, lzfse::maxLiteralsPerBlock);
        EXPECT_LE(header.matchCount, lzfse::maxMatchesPerBlock);
        const std::size_t lmdStart = offset + headerSize + header.literalPayloadBytes;
        EXPECT_EQ(Bytes(encoded.begin() + lmdStart, encoded.begin() + lmdStart + 8), Bytes(8, 0));
        offset = lmdStart + header.lmdPayloadBytes;
        ++blocks;
    }
    EXPECT_GT(blocks, 2);
    EXPECT_EQ(magicAt(encoded, offset), "bvx$");
}

TEST(LzfseTests, OutputIsBoundedByTheExpectedSize) {
    for (const char* name : {"one-byte", "note-3k", "note-20k", "big-3m"}) {
        SCOPED_TRACE(name);
        const Bytes input = readShared(std::string(name) + ".bin");
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        try {
            lzfseDecode(stream, input.size() - 1);
            ADD_FAILURE() << "decoded past the limit";
        } catch (const LzfseError& error) {
            EXPECT_EQ(error.code(), LzfseErrorCode::tooLarge);
        }
    }
    // A block that claims four gigabytes is refused before anything is allocated.
    Bytes huge = bytesOf("bvx-");
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(lzfseDecode(huge, 1 << 20), LzfseError);
}

TEST(LzfseTests, DecodesVersionOneBlocks) {
    // Rewrite the reference's first version 2 block with the plain version 1 header.
    const Bytes input = readShared("note-20k.bin");
    const Bytes stream = readShared("note-20k.lzfse");
    lzfse::CompressedBlockHeader header;
    const std::size_t headerSize = lzfse::readV2Header(stream, header);
    Bytes v1(lzfse::v1HeaderSize);
    const auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(v1.data() + at, &value, 4); };
    const auto put16 = [&](std::size_t at, std::uint16_t value) { std::memcpy(v1.data() + at, &value, 2); };
    std::memcpy(v1.data(), "bvx1", 4);
    put32(4, header.rawBytes);
    put32(8, header.literalPayloadBytes + header.lmdPayloadBytes);
    put32(12, header.literalCount);
    put32(16, header.matchCount);
    put32(20, header.literalPayloadBytes);
    put32(24, header.lmdPayloadBytes);
    put32(28, static_cast<std::uint32_t>(header.literalBits));
    for (std::size_t i = 0; i < 4; ++i) {
        put16(32 + 2 * i, header.literalStates[i]);
    }
    put32(40, static_cast<std::uint32_t>(header.lmdBits));
    put16(44, header.lState);
    put16(46, header.mState);
    put16(48, header.dState);
    std::size_t at = 50;
    for (const auto* table : {header.lFrequencies.data(), header.mFrequencies.data(), header.dFrequencies.data()}) {
        const std::size_t count = table == header.dFrequencies.data() ? 64 : 20;
        for (std::size_t i = 0; i < count; ++i, at += 2) {
            put16(at, table[i]);
        }
    }
    for (const std::uint16_t frequency : header.literalFrequencies) {
        put16(at, frequency);
        at += 2;
    }
    Bytes converted = v1;
    converted.insert(converted.end(), stream.begin() + static_cast<std::ptrdiff_t>(headerSize), stream.end());
    EXPECT_TRUE(lzfseDecode(converted, input.size()) == input);

    // Its payload size must agree with the two stream sizes.
    put32(8, header.literalPayloadBytes + header.lmdPayloadBytes + 1);
    Bytes disagreeing = v1;
    disagreeing.insert(disagreeing.end(), stream.begin() + static_cast<std::ptrdiff_t>(headerSize), stream.end());
    expectDamaged(disagreeing, input.size());
}

TEST(LzfseTests, MalformedStreamsAreDamaged) {
    const Bytes note = readShared("note-20k.lzfse");
    const auto patched = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        Bytes copy = note;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
        return copy;
    };
    const auto lzvn = [](std::uint32_t rawBytes, Bytes payload) {
        Bytes stream = bytesOf("bvxn");
        const std::uint32_t sizes[] = {rawBytes, static_cast<std::uint32_t>(payload.size())};
        stream.insert(stream.end(), reinterpret_cast<const std::uint8_t*>(sizes),
                      reinterpret_cast<const std::uint8_t*>(sizes) + 8);
        stream.insert(stream.end(), payload.begin(), payload.end());
        const Bytes end = bytesOf("bvx$");
        stream.insert(stream.end(), end.begin(), end.end());
        return stream;
    };
    const Bytes endMarker = {0x06, 0, 0, 0, 0, 0, 0, 0};
    const auto withEnd = [&](Bytes payload) {
        payload.insert(payload.end(), endMarker.begin(), endMarker.end());
        return payload;
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"no end block", Bytes(note.begin(), note.end() - 4)},
        {"bytes after the end block", [&] {
             Bytes copy = note;
             copy.push_back(0);
             return copy;
         }()},
        {"unknown magic", bytesOf("bvxZ")},
        {"stored block longer than the stream", {'b', 'v', 'x', '-', 10, 0, 0, 0, 'a', 'b', 'c'}},
        // The third packed word holds the header size and the L, M and D states.
        {"header size below the fixed part", patched(24, {31, 0, 0, 0})},
        {"header size past the frequency tables", patched(24, {188, 0, 0, 0})},
        {"header size past the stream", patched(24, {0xFF, 0xFF, 0, 0})},
        {"L state out of range", patched(28, {64, 0})},
        {"block shorter than announced", patched(4, {0x21, 0x4E})},
        // The top bits of the first packed word hold the literal stream's closing bit count.
        {"literal stream padding", patched(15, {0x00})},
        {"LZVN unknown opcode", lzvn(4, withEnd({0x70, 'a', 'b', 'c', 'd'}))},
        {"LZVN match before the start", lzvn(3, withEnd({0x00, 0x05}))},
        {"LZVN without end marker", lzvn(2, {0xE2, 'a', 'b'})},
        {"LZVN literals past the payload", lzvn(15, withEnd({0xEF, 'a'}))},
        {"LZVN more bytes than announced", lzvn(2, withEnd({0xE3, 'a', 'b', 'c'}))},
        {"LZVN fewer bytes than announced", lzvn(4, withEnd({0xE3, 'a', 'b', 'c'}))},
    };
    for (const auto& [name, stream] : cases) {
        SCOPED_TRACE(name);
        expectDamaged(stream, 1 << 20);
    }
}

// Found by the fuzzer: empty blocks before anything was decoded.
TEST(LzfseTests, EmptyBlocksDecodeToNothing) {
    const Bytes emptyStored = {'b', 'v', 'x', '-', 0, 0, 0, 0, 'b', 'v', 'x', '$'};
    EXPECT_TRUE(lzfseDecode(emptyStored, 0).empty());
    const Bytes emptyLzvn = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 8, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 'b', 'v', 'x', '$'};
    EXPECT_TRUE(lzfseDecode(emptyLzvn, 0).empty());
}

// Every cut of a stream fails cleanly, whichever header or payload the cut falls into.
TEST(LzfseTests, TruncatedStreamsFailCleanly) {
    for (const char* name : {"one-byte", "note-3k", "note-20k", "zeros-5k", "repeat-300k", "mixed-unicode"}) {
        SCOPED_TRACE(name);
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        const std::size_t step = std::max<std::size_t>(1, stream.size() / 1500);
        for (std::size_t size = 0; size < stream.size(); size += size + 64 < stream.size() ? step : 1) {
            expectDamaged(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size)), 1 << 20);
        }
    }
}

// Damaged bytes may still decode to something (a changed literal is still a literal), but the
// decoder never reads or writes outside its buffers and never passes the limit.
TEST(LzfseTests, CorruptedStreamsNeverEscapeTheirBuffers) {
    std::mt19937 random(5);
    for (const char* name : {"note-3k", "note-20k", "zeros-5k", "repeat-300k", "mixed-unicode"}) {
        SCOPED_TRACE(name);
        const Bytes input = readShared(std::string(name) + ".bin");
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = stream;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
            try {
                EXPECT_LE(lzfseDecode(damaged, input.size()).size(), input.size());
            } catch (const LzfseError&) {
            }
        }
    }
}

}  // namespace
}  // namespace tovu::platform
