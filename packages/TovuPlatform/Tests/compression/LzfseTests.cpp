/*
 * Tests the LZFSE encoder and decoder against stored reference streams, the strict checker, and
 * streams built or damaged by hand. Most encoder tests go through encodeChecked, which encodes,
 * runs the checker and decodes with the exact input size as the limit. Hand-made streams come from
 * HandMadeBlock, versionOneBlock and small LZVN builders. The damage tests expect an LzfseError or
 * an output that stays within the limit. Random input comes from generators with fixed seeds, so a
 * failure repeats from run to run.
 */
#include "TovuPlatform/compression/Lzfse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LzfseStreamChecker.h"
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
    {"one-byte", "bvx-"},      {"short-text", "bvx-"},  {"note-3k", "bvxn"},    {"note-20k", "bvx2"},
    {"zeros-5k", "bvx2"},      {"repeat-300k", "bvx2"}, {"random-70k", "bvx2"}, {"mixed-unicode", "bvx2"},
    {"markdown-485k", "bvx2"}, {"big-3m", "bvx2"},
};

// The caller must know that four bytes lie at the offset; nothing is checked here.
std::string magicAt(const Bytes& stream, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(stream.data() + offset), 4);
}

struct BlockAt {
    std::size_t offset;
    std::string magic;
};

// A stream's blocks, walking their headers.
std::vector<BlockAt> blocksOf(const Bytes& stream) {
    std::vector<BlockAt> blocks;
    std::size_t offset = 0;
    const auto word = [&](std::size_t at) {
        std::uint32_t value;
        // Copied with memcpy because a block can start at any offset, aligned or not.
        std::memcpy(&value, stream.data() + offset + at, 4);
        return std::size_t{value};
    };
    while (offset + 4 <= stream.size()) {
        const std::string magic = magicAt(stream, offset);
        blocks.push_back({offset, magic});
        // Eight bytes of magic and size come before the stored bytes.
        if (magic == "bvx-") {
            offset += 8 + word(4);
        } else if (magic == "bvxn") {
            // An LZVN header is twelve bytes, magic, raw size and payload size, so the length to
            // skip is the word at 8 and not the raw size at 4.
            offset += 12 + word(8);
        } else if (magic == "bvx2") {
            lzfse::CompressedBlockHeader header;
            // The returned header size includes the magic, so the two payload sizes complete the
            // step to the next block.
            const std::size_t headerSize = lzfse::readV2Header(std::span(stream).subspan(offset), header);
            offset += headerSize + header.literalPayloadBytes + header.lmdPayloadBytes;
        } else {
            // The end marker stops the walk after it has been recorded, and so does any kind not
            // handled above, such as "bvx1".
            break;
        }
    }
    return blocks;
}

std::vector<std::string> blockKinds(const Bytes& stream) {
    std::vector<std::string> kinds;
    for (const BlockAt& block : blocksOf(stream)) {
        kinds.push_back(block.magic);
    }
    return kinds;
}

void expectDamaged(const Bytes& stream, std::size_t maximumSize) {
    try {
        lzfseDecode(stream, maximumSize);
        // A wrong error code fails as well, so tooLarge does not pass for damaged. Any other
        // exception type leaves this function and fails the test.
        ADD_FAILURE() << "decoded a damaged stream";
    } catch (const LzfseError& error) {
        EXPECT_EQ(error.code(), LzfseErrorCode::damaged) << error.what();
    }
}

// Encodes through the codec and holds the stream to the strict checker: every rule kept, and both
// the checker and our decoder give the input back.
Bytes encodeChecked(const Bytes& input) {
    const Bytes encoded = lzfseEncode(input);
    const testing::LzfseStreamCheck check = testing::checkLzfseStream(encoded);
    // These are EXPECT and not ASSERT because GoogleTest's fatal assertions can only stand in
    // functions that return void.
    EXPECT_TRUE(check.ok()) << check.fault;
    EXPECT_TRUE(check.output == input);
    // The limit is exactly the input size, so this also shows that a limit just large enough is
    // accepted.
    EXPECT_TRUE(lzfseDecode(encoded, input.size()) == input);
    return encoded;
}

void appendWord(Bytes& out, std::uint32_t value, std::size_t size = 4) {
    for (std::size_t i = 0; i < size; ++i) {
        // Lowest byte first, whatever the host's order: 0x1234 with size 2 appends 34 12.
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A block with the plain version 1 header (the C structure's layout, tail padding included).
Bytes versionOneBlock(const lzfse::CompressedBlockHeader& header, const Bytes& literalPayload, const Bytes& lmdPayload,
                      std::uint32_t payloadBytes) {
    Bytes block = bytesOf("bvx1");
    for (const std::uint32_t word :
         {header.rawBytes, payloadBytes, header.literalCount, header.matchCount, header.literalPayloadBytes,
          header.lmdPayloadBytes, static_cast<std::uint32_t>(header.literalBits)}) {
        appendWord(block, word);
    }
    for (const std::uint16_t state : header.literalStates) {
        appendWord(block, state, 2);
    }
    // The match stream's closing count stands after the four literal states, apart from the
    // literal one. A count of -1 is written as FF FF FF FF.
    appendWord(block, static_cast<std::uint32_t>(header.lmdBits));
    for (const std::uint16_t state : {header.lState, header.mState, header.dState}) {
        appendWord(block, state, 2);
    }
    // The order L, M, D, literal is the one the checker reads back; swapping two tables would
    // still give a block of the right length.
    for (const auto& table :
         {std::span<const std::uint16_t>(header.lFrequencies), std::span<const std::uint16_t>(header.mFrequencies),
          std::span<const std::uint16_t>(header.dFrequencies),
          std::span<const std::uint16_t>(header.literalFrequencies)}) {
        for (const std::uint16_t frequency : table) {
            appendWord(block, frequency, 2);
        }
    }
    // Fills up to the fixed header size with zeros, so the payloads start where a reader expects
    // them.
    block.resize(lzfse::v1HeaderSize);
    block.insert(block.end(), literalPayload.begin(), literalPayload.end());
    block.insert(block.end(), lmdPayload.begin(), lmdPayload.end());
    return block;
}

// A hand-made block whose tables each give all their states to one symbol, so that no symbol
// costs a bit: literals "aaaa aaaa", then two triples (L 4, M 4, D 1) making sixteen "a". The
// match stream is eight zero bytes, as encoders lead it.
struct HandMadeBlock {
    lzfse::CompressedBlockHeader header;
    Bytes literalPayload;
    Bytes lmdPayload = Bytes(8, 0);
    std::optional<std::uint32_t> payloadBytes;  // as the sum of the streams unless set

    // The numbers have to agree: two triples of 4 literals and 4 match bytes make 16 raw bytes and
    // use up all 8 literals. Each table gives its full state count to one symbol, so each step
    // reads no bits and the literal payload can stay empty. Distance symbol 1 means distance 1, so
    // each match repeats the last "a".
    HandMadeBlock() {
        header.rawBytes = 16;
        header.literalCount = 8;
        header.matchCount = 2;
        header.literalFrequencies['a'] = 1024;
        header.lFrequencies[4] = 64;
        header.mFrequencies[4] = 64;
        header.dFrequencies[1] = 256;
    }

    Bytes stream() const {
        // The stream sizes are filled in on a copy at the time of writing, so a test may change a
        // payload without touching the header. Sizes set in the header itself are overwritten.
        lzfse::CompressedBlockHeader sized = header;
        sized.literalPayloadBytes = static_cast<std::uint32_t>(literalPayload.size());
        sized.lmdPayloadBytes = static_cast<std::uint32_t>(lmdPayload.size());
        Bytes bytes = versionOneBlock(
            sized, literalPayload, lmdPayload,
            payloadBytes.value_or(static_cast<std::uint32_t>(literalPayload.size() + lmdPayload.size())));
        const Bytes end = bytesOf("bvx$");
        bytes.insert(bytes.end(), end.begin(), end.end());
        return bytes;
    }
};

Bytes seededBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        // Keeps the low byte of each draw. The standard fixes what this generator yields for a
        // seed, so the bytes are the same on every platform.
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes base64(const Bytes& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes text;
    // Encodes whole groups of three and drops one or two bytes left at the end, so no padding
    // signs appear. The bytes 4D 61 6E become "TWFu". The text uses 64 of the 256 byte values, so
    // its literals can shrink although matches in it are rare.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) {
            text.push_back(static_cast<std::uint8_t>(digits[(group >> shift) & 63]));
        }
    }
    return text;
}

TEST(LzfseTests, DecodesEveryReferenceStreamByteForByte) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    for (const ReferenceCase& reference : referenceCases) {
        SCOPED_TRACE(reference.name);
        const Bytes input = readShared(std::string(reference.name) + ".bin");
        const Bytes stream = readShared(std::string(reference.name) + ".lzfse");
        EXPECT_EQ(magicAt(stream, 0), reference.firstBlock);
        // Decoding may not need one byte more than the true size.
        const Bytes decoded = lzfseDecode(stream, input.size());
        EXPECT_TRUE(decoded == input);
        // The strict checker is held to the reference encoder too.
        const testing::LzfseStreamCheck check = testing::checkLzfseStream(stream);
        EXPECT_TRUE(check.ok()) << check.fault;
        EXPECT_TRUE(check.output == input);
    }
}

// Blocks that open with a long unmatched run used to begin with literal-only triples that named
// the "previous distance" before there was one, which other decoders refuse.
TEST(LzfseTests, StreamsOfLongUnmatchedRunsKeepEveryRule) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    const Bytes note = readShared("note-20k.bin");
    Bytes mixed;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Even parts are the note; odd ones are 71,000, 73,000 and 75,000 random bytes. Matches in
        // the later notes therefore have to reach back over long stretches that match nothing.
        const Bytes part = i % 2 == 0 ? note : seededBytes(70000 + 1000 * i, i);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    Bytes textThenBase64 = note;
    const Bytes attachment = base64(seededBytes(90000, 3));
    textThenBase64.insert(textThenBase64.end(), attachment.begin(), attachment.end());
    const std::pair<const char*, Bytes> cases[] = {
        {"base64 4 KiB", base64(seededBytes(3 * 1024, 1))},
        {"base64 64 KiB", base64(seededBytes(48 * 1024, 2))},
        {"base64 1 MiB", base64(seededBytes(768 * 1024, 3))},
        {"random 300 KiB", seededBytes(300 * 1024, 4)},
        {"text and random blocks", mixed},
        {"text then base64", textThenBase64},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        encodeChecked(input);
    }
}

TEST(LzfseTests, StrictCheckerRefusesEachBrokenRule) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    // The unchanged block must pass first. Otherwise a refusal below could come from the block
    // itself and not from the change under test.
    EXPECT_TRUE(testing::checkLzfseStream(HandMadeBlock().stream()).ok())
        << testing::checkLzfseStream(HandMadeBlock().stream()).fault;
    EXPECT_TRUE(testing::checkLzfseStream(HandMadeBlock().stream()).output == Bytes(16, 'a'));
    EXPECT_TRUE(lzfseDecode(HandMadeBlock().stream(), 16) == Bytes(16, 'a'));

    // Each case gets a fresh block, so changes do not add up.
    const auto with = [](auto change) {
        HandMadeBlock block;
        change(block);
        return block.stream();
    };
    // Writes the true payload size but takes the raw size from the caller, so a case can keep it
    // in step with its opcodes or let it disagree.
    const auto lzvn = [](std::uint32_t rawBytes, Bytes payload) {
        Bytes stream = bytesOf("bvxn");
        appendWord(stream, rawBytes);
        appendWord(stream, static_cast<std::uint32_t>(payload.size()));
        stream.insert(stream.end(), payload.begin(), payload.end());
        const Bytes end = bytesOf("bvx$");
        stream.insert(stream.end(), end.begin(), end.end());
        return stream;
    };
    const Bytes note = readShared("note-20k.lzfse");
    // Overwrites bytes in a copy of the reference stream. Offsets count from the start of the
    // stream, magic included.
    const auto patched = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        Bytes copy = note;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
        return copy;
    };
    using H = HandMadeBlock;
    struct Case {
        const char* name;
        const char* fault;  // part of the checker's sentence
        Bytes stream;
    };
    // Each stream should break its named rule before any other, since the checker reports only the
    // first. Byte 24 of a version 2 block holds the header size: 31 is one below the fixed 32. The
    // LZVN payloads can be followed by hand: E1 'a' F4 is one literal, then a match of 4 with no
    // distance set; 40 00 'a' names distance 0; E0 as the last byte lacks its length byte.
    const Case cases[] = {
        {"previous distance before the first", "before the block's first distance",
         with([](H& b) { b.header.dFrequencies = {}, b.header.dFrequencies[0] = 256; })},
        {"literal-only triples naming the previous distance", "before the block's first distance", with([](H& b) {
             // Two triples of four literals and no match make 8 bytes, so the raw size is right
             // and the coded distance 0 is the rule that breaks.
             b.header.rawBytes = 8;
             b.header.mFrequencies = {}, b.header.mFrequencies[0] = 64;
             b.header.dFrequencies = {}, b.header.dFrequencies[0] = 256;
         })},
        {"distance before the output's start", "before the start of the output", with([](H& b) {
             // With no literals, the first triple asks for 4 bytes at distance 1 while the output
             // is still empty. The literal table may be all zero because it is never read.
             b.header.literalCount = 0;
             b.header.literalFrequencies = {};
             b.header.lFrequencies = {}, b.header.lFrequencies[0] = 64;
             b.header.rawBytes = 8;
         })},
        {"literal frequencies short of the states", "literal frequencies sum",
         with([](H& b) { b.header.literalFrequencies['a'] = 1023; })},
        {"literal frequencies past the states", "literal frequencies sum",
         with([](H& b) { b.header.literalFrequencies['b'] = 1; })},
        {"L frequencies short of the states", "L frequencies sum", with([](H& b) { b.header.lFrequencies[4] = 63; })},
        {"D frequencies past the states", "D frequencies sum", with([](H& b) { b.header.dFrequencies[2] = 1; })},
        {"more than 40,000 literals", "40,000 literals", with([](H& b) { b.header.literalCount = 40004; })},
        {"literals not in groups of four", "groups of four", with([](H& b) { b.header.literalCount = 10; })},
        {"more than 10,000 triples", "10,000 triples", with([](H& b) { b.header.matchCount = 10001; })},
        {"literal state out of range", "literal state", with([](H& b) { b.header.literalStates[2] = 1024; })},
        {"L state out of range", "L, M or D state", with([](H& b) { b.header.lState = 64; })},
        {"D state out of range", "L, M or D state", with([](H& b) { b.header.dState = 256; })},
        {"closing bits out of range", "closing bit count", with([](H& b) { b.header.lmdBits = -8; })},
        {"padding bits set", "padding bits", with([](H& b) {
             // A closing count of -1 leaves bit 63 of the eight bytes as padding, and 0x80 in the
             // last byte sets just that bit.
             b.header.lmdBits = -1;
             b.lmdPayload.back() = 0x80;
         })},
        {"match stream read past its start", "before the start of the stream", with([](H& b) {
             // L and M still cost no bits, so the first bit wanted is the distance's extra bit,
             // and the emptied stream has none.
             b.header.dFrequencies = {}, b.header.dFrequencies[4] = 256;  // one extra bit per distance
             b.lmdPayload.clear();
         })},
        {"more literals used than decoded", "more literals used", with([](H& b) { b.header.literalCount = 4; })},
        {"more bytes than announced", "more bytes than", with([](H& b) { b.header.rawBytes = 12; })},
        {"fewer bytes than announced", "fewer bytes than", with([](H& b) { b.header.rawBytes = 20; })},
        {"payload size is not the two streams", "payload size", with([](H& b) { b.payloadBytes = 9; })},
        {"block cut short", "ends inside a block",
         [&] {
             Bytes cut = HandMadeBlock().stream();
             // Removes the last two bytes of the match stream but leaves the end marker. The block
             // then takes "bv" from the marker to fill its eight bytes, and only "x$" is left
             // where four bytes of magic are due.
             cut.erase(cut.end() - 6, cut.end() - 4);
             return cut;
         }()},
        {"bytes after the end block", "bytes after the end",
         [&] {
             Bytes stream = HandMadeBlock().stream();
             stream.push_back(0);
             return stream;
         }()},
        {"unknown magic", "unknown block magic", bytesOf("bvx3bvx$")},
        {"no end block", "ends inside a block", Bytes(note.begin(), note.end() - 4)},
        {"header size below the fixed part", "below its fixed part", patched(24, {31, 0, 0, 0})},
        {"header size past the frequency tables", "frequency tables", patched(24, {188, 0, 0, 0})},
        {"LZVN undefined opcode", "undefined LZVN opcode",
         lzvn(3, {0x1E, 0xE3, 'a', 'b', 'c', 0x06, 0, 0, 0, 0, 0, 0, 0})},
        {"LZVN match before any distance", "without a distance", lzvn(5, {0xE1, 'a', 0xF4, 0x06, 0, 0, 0, 0, 0, 0, 0})},
        {"LZVN distance 0", "without a distance", lzvn(4, {0x40, 0x00, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0})},
        {"LZVN end opcode before the end", "end opcode is not", lzvn(1, {0xE1, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"LZVN opcode cut short", "cut short", lzvn(1, {0xE1, 'a', 0xE0})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string fault = testing::checkLzfseStream(test.stream).fault;
        // Looks for part of the sentence, so the position or triple number in the message does not
        // matter. An accepted stream has an empty fault and fails here too.
        EXPECT_NE(fault.find(test.fault), std::string::npos) << fault;
    }
}

// History packs written before the fix hold such triples; our own decoder keeps reading them.
TEST(LzfseTests, DecoderStillReadsLiteralOnlyTriplesWithoutADistance) {
    HandMadeBlock block;
    block.header.rawBytes = 8;
    block.header.mFrequencies = {};
    block.header.mFrequencies[0] = 64;
    block.header.dFrequencies = {};
    block.header.dFrequencies[0] = 256;
    // The strict checker refuses this same block. With no match bytes in either triple the missing
    // distance is never used for a copy, so the eight literals are the whole output.
    EXPECT_TRUE(lzfseDecode(block.stream(), 8) == Bytes(8, 'a'));
}

TEST(LzfseTests, EncodesNoLargerThanTheReferenceAndDecodesBack) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    for (const ReferenceCase& reference : referenceCases) {
        SCOPED_TRACE(reference.name);
        const Bytes input = readShared(std::string(reference.name) + ".bin");
        const Bytes stream = readShared(std::string(reference.name) + ".lzfse");
        const Bytes encoded = encodeChecked(input);
        std::printf("%-14s input %8zu  reference %8zu  ours %8zu  ratio %.4f\n", reference.name, input.size(),
                    stream.size(), encoded.size(), double(encoded.size()) / double(stream.size()));
        // The printed ratio must not exceed 1 for any single file; a gain on one does not make up
        // for a loss on another.
        EXPECT_LE(encoded.size(), stream.size());
    }
}

TEST(LzfseTests, EncoderPicksTheBlockKindThatFits) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    std::mt19937 random(7);
    // With at most 40,000 literals to a compressed block, 150,000 bytes need at least four blocks;
    // the test expects four stored ones.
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
    // The two note cases of 4095 and 4096 bytes sit on either side of the switch from LZVN to
    // LZFSE blocks. The expected kinds include the end marker, which is all that empty input
    // produces.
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
        const Bytes encoded = encodeChecked(test.input);
        EXPECT_EQ(blockKinds(encoded), test.kinds);
    }
}

// Inputs that reach the format's limits: runs longer than one triple carries, the farthest
// distance, one byte beyond it, and blocks full of matches or of literals.
TEST(LzfseTests, RoundTripsInputsAtTheFormatLimits) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    std::mt19937 random(11);
    // All the noise in this test and the word choice below draw on one generator, so reordering
    // the statements changes the bytes each case gets.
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
        // Draws 60,000 words from only 500 different ones, such as "w123 ", which gives many short
        // matches and few literals.
        const std::string word = "w" + std::to_string(random() % 500) + " ";
        manyMatches.insert(manyMatches.end(), word.begin(), word.end());
    }
    Bytes textAndNoise = readShared("note-20k.bin");
    const Bytes tail = noise(120000);
    textAndNoise.insert(textAndNoise.end(), tail.begin(), tail.end());
    textAndNoise.insert(textAndNoise.end(), textAndNoise.begin(), textAndNoise.begin() + 20000);
    // One triple makes at most 315 + 2,359 = 2,674 bytes, so the run of 100,000 needs at least 38
    // of them. 262,139 is the largest distance a triple can code, which is why two cases use that
    // number and the one after it.
    const std::pair<const char*, Bytes> cases[] = {
        {"long run", Bytes(100000, 'a')},
        {"farthest distance", repeatedAt(262139)},
        {"beyond the farthest distance", repeatedAt(262140)},
        // The match finder keeps positions modulo a megabyte: text seen that far back (and kept,
        // as zeros in between touch no other bucket) must not be taken for text nearer by.
        {"repeats a megabyte back",
         [] {
             const Bytes marker = bytesOf("0123456789abcdef");
             Bytes bytes = marker;
             // The marker is 16 bytes long, so the first gap puts the second copy exactly
             // 1,048,576 bytes after the first, at the same position modulo a megabyte. The gaps
             // of 3 and 40 then add copies close by, whose correct distances are 19 and 56.
             for (const std::size_t gap : {(std::size_t{1} << 20) - 16, std::size_t{3}, std::size_t{40}}) {
                 bytes.resize(bytes.size() + gap, 0);
                 bytes.insert(bytes.end(), marker.begin(), marker.end());
             }
             return bytes;
         }()},
        {"many matches", manyMatches},
        {"match into a stored block", textAndNoise},
        {"byte patterns",
         [] {
             Bytes bytes;
             for (std::uint32_t i = 0; i < 70000; ++i) {
                 // The square wraps in unsigned arithmetic from i = 65,536 on, which leaves its
                 // low bits as they were. The byte is made of bits 3 to 10 of the square, so the
                 // pattern repeats every 1,024 bytes.
                 bytes.push_back(static_cast<std::uint8_t>((i * i) >> 3));
             }
             return bytes;
         }()},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        encodeChecked(input);
    }
}

// Matches whose source overlaps what they write repeat a short period; the decoder lays such
// periods out in whole words, which must never shift the pattern or spill into the next step. An
// LZVN block made by hand names every period from 1 to 20 at lengths around each word size, and
// the same runs go through our encoder's LZFSE blocks.
TEST(LzfseTests, OverlappingMatchesRepeatTheirPeriodAtEveryLength) {
    std::mt19937 random(23);
    const std::size_t lengths[] = {3,  4,  5,  7,  8,  9,  12, 15,  16,  17,  18,
                                   23, 24, 25, 31, 32, 33, 47, 100, 271, 300, 2000};
    // Three buffers grow together: the hand-written opcodes, the bytes they must decode to, and
    // the same bytes again as input for our encoder.
    Bytes payload;
    Bytes expected;
    Bytes runs;
    for (std::size_t period = 1; period <= 20; ++period) {
        for (const std::size_t length : lengths) {
            // `period` fresh bytes as literals (an LZVN literal opcode), then the match.
            Bytes seed(period);
            for (auto& byte : seed) {
                byte = static_cast<std::uint8_t>(random());
            }
            if (period < 16) {
                // Literal counts 1 to 15 fit in the opcode. From 16 on, 0xE0 is followed by the
                // count less 16, so a period of 20 is written E0 04.
                payload.push_back(static_cast<std::uint8_t>(0xE0 | period));
            } else {
                payload.insert(payload.end(), {0xE0, static_cast<std::uint8_t>(period - 16)});
            }
            payload.insert(payload.end(), seed.begin(), seed.end());
            // A small-distance opcode carries up to ten bytes; match-only opcodes at the same
            // distance carry the rest.
            const std::size_t first = std::min<std::size_t>(length, 10);
            // The length field has three bits and stands for 3 to 10. A period of 5 and a length
            // of 12 give 38 05 for the first ten bytes, then F2 for the other two. As the period
            // is at most 20, its high bits are 0 and the opcode stays in the one-byte distance
            // form.
            payload.insert(payload.end(), {static_cast<std::uint8_t>((first - 3) << 3 | period >> 8),
                                           static_cast<std::uint8_t>(period)});
            for (std::size_t rest = length - first; rest > 0;) {
                // 271 is the most a match-only opcode carries, 255 + 16. For length 2000 the
                // remaining 1990 bytes become seven full opcodes and one of 93, written F0 4D.
                const std::size_t part = std::min<std::size_t>(rest, 271);
                if (part < 16) {
                    payload.push_back(static_cast<std::uint8_t>(0xF0 | part));
                } else {
                    payload.insert(payload.end(), {0xF0, static_cast<std::uint8_t>(part - 16)});
                }
                rest -= part;
            }
            const std::size_t runStart = expected.size();
            expected.insert(expected.end(), seed.begin(), seed.end());
            for (std::size_t i = 0; i < length; ++i) {
                // Entry runStart + i lies exactly one period behind the byte being appended. Once
                // i reaches the period, it reads bytes this loop wrote, which is what an
                // overlapping match does.
                expected.push_back(expected[runStart + i]);
            }
            runs.insert(runs.end(), expected.begin() + static_cast<std::ptrdiff_t>(runStart), expected.end());
        }
    }
    // The end opcode with its seven zeros must be the last eight bytes of the payload.
    payload.insert(payload.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    Bytes stream = bytesOf("bvxn");
    appendWord(stream, static_cast<std::uint32_t>(expected.size()));
    appendWord(stream, static_cast<std::uint32_t>(payload.size()));
    stream.insert(stream.end(), payload.begin(), payload.end());
    stream.insert(stream.end(), {'b', 'v', 'x', '$'});
    const testing::LzfseStreamCheck check = testing::checkLzfseStream(stream);
    EXPECT_TRUE(check.ok()) << check.fault;
    EXPECT_TRUE(check.output == expected);
    EXPECT_TRUE(lzfseDecode(stream, expected.size()) == expected);

    // Shorter input would be encoded as LZVN, as EncoderPicksTheBlockKindThatFits shows, and the
    // LZFSE copy loops would go untested.
    ASSERT_GE(runs.size(), 4096u);
    encodeChecked(runs);
}

// Our blocks keep to what every decoder expects: literal counts in whole groups of four within
// the per-block limits, and eight zero bytes before the match stream.
TEST(LzfseTests, EncodedBlocksKeepTheLayoutDecodersExpect) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    const Bytes input = readShared("markdown-485k.bin");
    const Bytes encoded = encodeChecked(input);
    std::size_t offset = 0;
    int blocks = 0;
    while (magicAt(encoded, offset) == "bvx2") {
        lzfse::CompressedBlockHeader header;
        const std::size_t headerSize = lzfse::readV2Header(std::span(encoded).subspan(offset), header);
        EXPECT_EQ(header.literalCount % 4, 0u);
        EXPECT_LE(header.literalCount, lzfse::maxLiteralsPerBlock);
        EXPECT_LE(header.matchCount, lzfse::maxMatchesPerBlock);
        const std::size_t lmdStart = offset + headerSize + header.literalPayloadBytes;
        // The match stream is read from its end, so its first eight bytes are the last to be
        // reached. Zeros there leave room for a reader that loads eight bytes at a time.
        EXPECT_EQ(Bytes(encoded.begin() + lmdStart, encoded.begin() + lmdStart + 8), Bytes(8, 0));
        offset = lmdStart + header.lmdPayloadBytes;
        ++blocks;
    }
    // The loop would pass without checking anything if the first block were of another kind, so
    // several blocks are required.
    EXPECT_GT(blocks, 2);
    // Shows that the walk stopped at the end marker and not at a block kind it does not know.
    EXPECT_EQ(magicAt(encoded, offset), "bvx$");
}

TEST(LzfseTests, OutputIsBoundedByTheExpectedSize) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    for (const char* name : {"one-byte", "note-3k", "note-20k", "big-3m"}) {
        SCOPED_TRACE(name);
        const Bytes input = readShared(std::string(name) + ".bin");
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        try {
            // One byte short of the true size, which is a limit of 0 for "one-byte". The stream
            // itself is intact, so the code must be tooLarge and not damaged.
            lzfseDecode(stream, input.size() - 1);
            ADD_FAILURE() << "decoded past the limit";
        } catch (const LzfseError& error) {
            EXPECT_EQ(error.code(), LzfseErrorCode::tooLarge);
        }
    }
    // A block that claims four gigabytes is refused before anything is allocated.
    Bytes huge = bytesOf("bvx-");
    // Announces 4,294,967,295 stored bytes and supplies none, against a limit of one megabyte.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(lzfseDecode(huge, 1 << 20), LzfseError);
}

TEST(LzfseTests, DecodesVersionOneBlocks) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    // Rewrite the reference's first version 2 block with the plain version 1 header.
    const Bytes input = readShared("note-20k.bin");
    const Bytes stream = readShared("note-20k.lzfse");
    lzfse::CompressedBlockHeader header;
    const std::size_t headerSize = lzfse::readV2Header(stream, header);
    const auto payloadStart = stream.begin() + static_cast<std::ptrdiff_t>(headerSize);
    // The literal stream follows the header directly, and the match stream follows the literals.
    const auto lmdStart = payloadStart + header.literalPayloadBytes;
    const Bytes literals(payloadStart, lmdStart);
    const Bytes lmd(lmdStart, lmdStart + header.lmdPayloadBytes);
    const Bytes end = bytesOf("bvx$");
    const std::uint32_t payloadBytes = header.literalPayloadBytes + header.lmdPayloadBytes;

    // Only the header changes: both versions describe the same tables and bit streams, so the
    // payloads are copied as they are.
    Bytes converted = versionOneBlock(header, literals, lmd, payloadBytes);
    converted.insert(converted.end(), end.begin(), end.end());
    // The single converted block is followed by the end marker, so this holds only because that
    // block carries the whole note.
    EXPECT_TRUE(lzfseDecode(converted, input.size()) == input);
    EXPECT_TRUE(testing::checkLzfseStream(converted).ok());

    // Its payload size must agree with the two stream sizes.
    Bytes disagreeing = versionOneBlock(header, literals, lmd, payloadBytes + 1);
    disagreeing.insert(disagreeing.end(), end.begin(), end.end());
    expectDamaged(disagreeing, input.size());
}

// Found by the fuzzer: a compressed block whose header announces no bytes at all made the walk
// that sizes the output stand still.
TEST(LzfseTests, ABlockAnnouncingNoBytesFailsInsteadOfSpinning) {
    const Bytes stream = {0x62, 0x76, 0x78, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0xe0, 0x0d, 0xe0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0,
                          0x0d, 0xe0, 0x0d, 0xff, 0x87, 0xff, 0x03, 0x62, 0x76, 0x78, 0x24};
    // A decoder that stood still would hang here and not fail, so a test run that never ends
    // points to this case.
    EXPECT_THROW(tovu::platform::lzfseDecode(stream, 1 << 22), tovu::platform::LzfseError);
}

TEST(LzfseTests, MalformedStreamsAreDamaged) {
    TOVU_REQUIRE_SHARED_TESTDATA();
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
    // Takes the payload by value, so appending the end opcode does not change the caller's bytes.
    const auto withEnd = [&](Bytes payload) {
        payload.insert(payload.end(), endMarker.begin(), endMarker.end());
        return payload;
    };
    // The patches hit single fields. 21 4E at byte 4 is 20,001 in the low half of the raw size. 64
    // at byte 28 is the first L state past 0 to 63. Clearing byte 15 makes the literal closing
    // count -7, which turns seven bits of the stream into padding. In the LZVN cases 00 05 asks
    // for 3 bytes at distance 5 from an empty output, and EF wants 15 literals where nine bytes
    // are left.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"no end block", Bytes(note.begin(), note.end() - 4)},
        {"bytes after the end block",
         [&] {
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
        // The limit lies well above what these streams announce, so the error is about the damage
        // and not about the size.
        expectDamaged(stream, 1 << 20);
    }
}

// Found by the fuzzer: empty blocks before anything was decoded.
TEST(LzfseTests, EmptyBlocksDecodeToNothing) {
    const Bytes emptyStored = {'b', 'v', 'x', '-', 0, 0, 0, 0, 'b', 'v', 'x', '$'};
    // A limit of 0 has to accept a stream that yields nothing.
    EXPECT_TRUE(lzfseDecode(emptyStored, 0).empty());
    // Raw size 0 and a payload of eight bytes, the end opcode alone.
    const Bytes emptyLzvn = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 8, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 'b', 'v', 'x', '$'};
    EXPECT_TRUE(lzfseDecode(emptyLzvn, 0).empty());
}

// Every cut of a stream fails cleanly, whichever header or payload the cut falls into.
TEST(LzfseTests, TruncatedStreamsFailCleanly) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    for (const char* name : {"one-byte", "note-3k", "note-20k", "zeros-5k", "repeat-300k", "mixed-unicode"}) {
        SCOPED_TRACE(name);
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        // Keeps the number of cuts down for long streams: one of 15,000 bytes is cut at every
        // tenth byte.
        const std::size_t step = std::max<std::size_t>(1, stream.size() / 1500);
        // Over roughly the last 64 bytes the step drops to one, so every cut near the end marker
        // is tried. The full length is left out, as it would decode.
        for (std::size_t size = 0; size < stream.size(); size += size + 64 < stream.size() ? step : 1) {
            // The limit must exceed the raw size of each input, or a cut stream could be refused
            // as tooLarge first. The cut at 0 gives an empty stream, which counts as damaged too.
            expectDamaged(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size)), 1 << 20);
        }
    }
}

// Damaged bytes may still decode to something (a changed literal is still a literal), but the
// decoder never reads or writes outside its buffers and never passes the limit.
TEST(LzfseTests, CorruptedStreamsNeverEscapeTheirBuffers) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    std::mt19937 random(5);
    for (const char* name : {"note-3k", "note-20k", "zeros-5k", "repeat-300k", "mixed-unicode"}) {
        SCOPED_TRACE(name);
        const Bytes input = readShared(std::string(name) + ".bin");
        const Bytes stream = readShared(std::string(name) + ".lzfse");
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = stream;
            // One to four single-bit flips. Two may hit the same bit and cancel out, which is
            // harmless because a successful decode is allowed.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
            try {
                // Either error code is accepted, but another exception type would fail the test.
                // Reads or writes outside a buffer show up only as a crash or in a run with a
                // memory checker.
                EXPECT_LE(lzfseDecode(damaged, input.size()).size(), input.size());
            } catch (const LzfseError&) {
            }
        }
    }
}

// Edited sizes in block headers (raw bytes, payload bytes, header size) fail cleanly or decode
// within the limit, for the reference's streams and for ours, whose blocks our decoder copies in
// whole words right up to the end of its buffer.
TEST(LzfseTests, EditedLengthsNeverEscapeTheirBuffers) {
    TOVU_REQUIRE_SHARED_TESTDATA();
    std::vector<std::pair<std::string, Bytes>> streams;
    for (const char* name : {"short-text", "note-3k", "note-20k", "zeros-5k", "random-70k", "mixed-unicode"}) {
        streams.emplace_back(name, readShared(std::string(name) + ".lzfse"));
        // Our own encoder may pick other block kinds and sizes than the reference did, so both
        // streams are edited.
        streams.emplace_back(std::string("ours ") + name, lzfseEncode(readShared(std::string(name) + ".bin")));
    }
    for (const auto& [name, stream] : streams) {
        SCOPED_TRACE(name);
        // The generous limit of one gigabyte is used once on the intact stream, to learn its true
        // size. The edited streams then get exactly that size as their limit.
        const std::size_t limit = lzfseDecode(stream, std::size_t{1} << 30).size();
        // The 32-bit fields a block header starts with: raw size, then payload or packed sizes.
        std::vector<std::size_t> fields;
        for (const BlockAt& block : blocksOf(stream)) {
            for (const std::size_t at : {4, 8, 12, 16, 20, 24}) {
                // The words at 4 and 8 are taken in every block, those from 12 on only in version
                // 2 blocks, whose packed header is longer. The end marker adds none, since the
                // word at 4 would already lie past the stream.
                if (block.offset + at + 4 <= stream.size() && (at < 12 || block.magic == "bvx2")) {
                    fields.push_back(block.offset + at);
                }
            }
        }
        for (const std::size_t field : fields) {
            // Covers off-by-one sizes, changes around a word or a few, a jump of a megabyte, and
            // one that reaches the range where a signed 32-bit size turns negative.
            for (const std::int64_t change : {-1, 1, 7, 64, -4096, 1 << 20, 0x7FFFFFFF}) {
                Bytes edited = stream;
                std::uint32_t value;
                std::memcpy(&value, edited.data() + field, 4);
                // The sum is made in 64 bits and cut back to 32, so it wraps: a field of 0 changed
                // by -1 becomes 4,294,967,295.
                value = static_cast<std::uint32_t>(value + change);
                std::memcpy(edited.data() + field, &value, 4);
                try {
                    EXPECT_LE(lzfseDecode(edited, limit).size(), limit);
                } catch (const LzfseError&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace tovu::platform
