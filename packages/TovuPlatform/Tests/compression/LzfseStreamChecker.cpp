/*
 * Decodes a raw LZFSE stream block by block and stops at the first broken rule. Checker::run reads
 * each magic and picks the reader: a plain copy, lzvn(), or one of two header readers whose result
 * goes to compressed(). All blocks append to one output, so a match may copy from what an earlier
 * block wrote. fail() throws a Fault from any depth, and checkLzfseStream turns it into text
 * beside the bytes decoded so far. Bounds are checked before the reads and copies that rely on
 * them, so the order of the checks matters.
 */
#include "LzfseStreamChecker.h"

#include "TovuPlatform/compression/LzfseBlock.h"

#include <array>
#include <optional>

namespace tovu::platform::testing {

namespace {

using BlockHeader = lzfse::CompressedBlockHeader;

// Deliberately plain (bit by bit, tables derived from their rules) so that it shares no code and
// no shortcut with the codec it judges.

struct Fault {
    std::string what;
};

// Being noreturn, it can end a branch of a function that must return a value, and the code after a
// check may rely on what was checked.
[[noreturn]] void fail(std::string what) { throw Fault{std::move(what)}; }

// Builds the value from the last byte down, so the host's byte order plays no part: the bytes 34
// 12 give 0x1234.
std::uint64_t little(const std::uint8_t* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The width must stay below 64, since shifting a 64-bit one by 64 is undefined; the widest field
// read here is 32 bits.
std::uint64_t bits(std::uint64_t word, int offset, int width) { return (word >> offset) & ((1ull << width) - 1); }

// The stream as written: bit i of the payload is bit (i % 8) of byte i / 8. It is read from its
// last bit down, so a value of n bits is the n bits just below the read position, highest first.
class BackwardBits {
public:
    // The closing count is 0 to -7 and says how many top bits of the last byte are padding. Eight
    // bytes with a count of -1 start reading below bit 63, and bit 63 itself must be zero.
    BackwardBits(const std::uint8_t* bytes, std::size_t size, int closingBits, const char* name)
        : bytes_(bytes), name_(name) {
        if (closingBits < -7 || closingBits > 0) {
            fail(std::string(name) + ": closing bit count out of range");
        }
        // Without this check an empty stream with a negative count would start at a negative
        // position.
        if (size == 0 && closingBits != 0) {
            fail(std::string(name) + ": closing bits in an empty stream");
        }
        position_ = static_cast<std::int64_t>(size) * 8 + closingBits;
        for (std::int64_t bit = position_; bit < static_cast<std::int64_t>(size) * 8; ++bit) {
            if (at(bit)) {
                fail(std::string(name) + ": padding bits are not zero");
            }
        }
    }

    // Reading zero bits gives 0 and moves nothing, which tables with a single symbol depend on.
    // The check comes first so that no bit index falls below zero. If the three bits below the
    // position are 1, 0, 1 from the top down, the result is 5.
    std::uint32_t read(int count) {
        if (count > position_) {
            fail(std::string(name_) + ": reads before the start of the stream");
        }
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | (at(position_ - 1 - i) ? 1u : 0u);
        }
        position_ -= count;
        return value;
    }

private:
    bool at(std::int64_t bit) const { return (bytes_[bit / 8] >> (bit % 8)) & 1; }

    const std::uint8_t* bytes_;
    const char* name_;
    std::int64_t position_ = 0;
};

// A coded value: a symbol, then `extra` bits added to the symbol's base.
struct ValueCode {
    std::vector<int> extra;
    // The smallest value of each symbol; symbols follow each other without gaps.
    std::vector<std::uint32_t> base;
    std::uint32_t largest = 0;
};

// Each base is the sum of the ranges before it. Extra bits {0, 0, 2} give the bases 0, 1 and 2,
// and the last symbol covers 2 to 5.
ValueCode valueCode(std::vector<int> extra) {
    ValueCode code{std::move(extra), {}, 0};
    std::uint32_t next = 0;
    for (const int count : code.extra) {
        code.base.push_back(next);
        next += 1u << count;
    }
    code.largest = next - 1;
    return code;
}

// Literal counts and match lengths: 16 plain symbols, then four with extra bits.
ValueCode plainThen(std::array<int, 4> tail) {
    std::vector<int> extra(16, 0);
    extra.insert(extra.end(), tail.begin(), tail.end());
    return valueCode(extra);
}

const ValueCode& lCode() {
    // The last four bases are 16, 20, 28 and 60, so the greatest literal count is 60 + 255 = 315.
    static const ValueCode code = plainThen({2, 3, 5, 8});
    return code;
}

const ValueCode& mCode() {
    // The last four bases are 16, 24, 56 and 312, so the longest match is 312 + 2047 = 2359.
    static const ValueCode code = plainThen({3, 5, 8, 11});
    return code;
}

// Distances: symbol s carries s / 4 extra bits.
const ValueCode& dCode() {
    static const ValueCode code = [] {
        std::vector<int> extra;
        for (int symbol = 0; symbol < 64; ++symbol) {
            // Symbols 0 to 3 are the distances 0 to 3 themselves; symbol 4 has base 4 and one
            // extra bit, so it means 4 or 5. The last four symbols carry 15 bits each, and the
            // greatest distance is 262,139.
            extra.push_back(symbol / 4);
        }
        return valueCode(extra);
    }();
    return code;
}

// One state of a finite-state table: the symbol it yields, how many bits it reads, and the state
// the bits are added to.
struct State {
    int symbol;
    int bitCount;
    int base;
};

// Lays the states out in symbol order, as many for each symbol as its frequency. The sum is
// checked first, so the finished table has exactly stateCount entries and a state below stateCount
// is a valid index.
std::vector<State> stateTable(std::span<const std::uint16_t> frequencies, int stateCount, const char* name) {
    int total = 0;
    for (const auto frequency : frequencies) {
        total += frequency;
    }
    if (total != stateCount) {
        fail(std::string(name) + " frequencies sum to " + std::to_string(total) + ", not " +
             std::to_string(stateCount));
    }
    std::vector<State> table;
    for (int symbol = 0; symbol < static_cast<int>(frequencies.size()); ++symbol) {
        const int frequency = frequencies[static_cast<std::size_t>(symbol)];
        if (frequency == 0) {
            continue;
        }
        // The symbol's j-th state reads enough bits to reach [N, 2N) from frequency + j.
        int shift = 0;
        // With 64 states and a frequency of 3, the shift becomes 5, as 3 << 4 is 48 and 3 << 5 is
        // 96. One state is then wide: it reads 5 bits and lands on 32 to 63. The other two read 4
        // bits and land on 0 to 15 and 16 to 31, so together they reach every state once.
        while ((frequency << shift) < stateCount) {
            ++shift;
        }
        // A symbol that owns all the states gets shift 0 and only wide entries, each reading no
        // bits and leading back to its own state. The narrow branch with its shift - 1 is not
        // reached then.
        const int wide = (2 * stateCount >> shift) - frequency;
        for (int j = 0; j < frequency; ++j) {
            if (j < wide) {
                table.push_back({symbol, shift, ((frequency + j) << shift) - stateCount});
            } else {
                table.push_back({symbol, shift - 1, (j - wide) << (shift - 1)});
            }
        }
    }
    return table;
}

// The symbol belongs to the state before the move. The new state is again below the table's size,
// so only the starting state from the header needs a range check.
int step(const std::vector<State>& table, int& state, BackwardBits& in) {
    const State entry = table[static_cast<std::size_t>(state)];
    state = entry.base + static_cast<int>(in.read(entry.bitCount));
    return entry.symbol;
}

// The state's bits come out of the stream before the extra bits. Swapping the two reads would
// misread everything after them.
std::uint32_t value(const std::vector<State>& table, const ValueCode& code, int& state, BackwardBits& in) {
    const int symbol = step(table, state, in);
    return code.base[static_cast<std::size_t>(symbol)] + in.read(code.extra[static_cast<std::size_t>(symbol)]);
}

// The frequency tables in the order headers store them.
std::array<std::span<std::uint16_t>, 4> tables(BlockHeader& header) {
    // The spans point into the given header, so filling them fills the header, which must outlive
    // them.
    return {header.lFrequencies, header.mFrequencies, header.dFrequencies, header.literalFrequencies};
}

class Checker {
public:
    explicit Checker(std::span<const std::uint8_t> stream) : stream_(stream) {}

    // Returns only at an end-of-stream block; every other way out is a Fault, including running
    // out of bytes where the next magic should be.
    void run() {
        while (true) {
            const std::string magic(reinterpret_cast<const char*>(take(4)), 4);
            if (magic == "bvx$") {
                if (offset_ != stream_.size()) {
                    fail("bytes after the end-of-stream block");
                }
                return;
            }
            if (magic == "bvx-") {
                const auto size = static_cast<std::size_t>(little(take(4), 4));
                const std::uint8_t* bytes = take(size);
                output.insert(output.end(), bytes, bytes + size);
            } else if (magic == "bvxn") {
                lzvn();
            } else if (magic == "bvx1") {
                compressed(versionOne());
            } else if (magic == "bvx2") {
                compressed(versionTwo());
            } else {
                // take() has already moved past the magic, so its own offset is four less.
                fail("unknown block magic at " + std::to_string(offset_ - 4));
            }
        }
    }

    std::vector<std::uint8_t> output;

private:
    const std::uint8_t* take(std::size_t count) {
        // Compares with what is left instead of adding to the offset, so a huge count from a
        // header cannot wrap around. The offset never passes the stream's size.
        if (count > stream_.size() - offset_) {
            fail("stream ends inside a block at " + std::to_string(offset_));
        }
        const std::uint8_t* bytes = stream_.data() + offset_;
        offset_ += count;
        return bytes;
    }

    BlockHeader versionOne() {
        // The 768 bytes after the magic are 46 of fixed fields, 720 of 16-bit frequencies (20, 20,
        // 64 and 256 entries) and 2 of padding.
        const std::uint8_t* in = take(768);
        BlockHeader header;
        header.rawBytes = static_cast<std::uint32_t>(little(in, 4));
        const auto payload = little(in + 4, 4);
        header.literalCount = static_cast<std::uint32_t>(little(in + 8, 4));
        header.matchCount = static_cast<std::uint32_t>(little(in + 12, 4));
        header.literalPayloadBytes = static_cast<std::uint32_t>(little(in + 16, 4));
        header.lmdPayloadBytes = static_cast<std::uint32_t>(little(in + 20, 4));
        // Closing counts are stored as signed 32-bit values: FF FF FF FF is -1. A value outside 0
        // to -7 is refused later by BackwardBits.
        header.literalBits = static_cast<std::int32_t>(little(in + 24, 4));
        for (std::size_t i = 0; i < 4; ++i) {
            header.literalStates[i] = static_cast<std::uint16_t>(little(in + 28 + 2 * i, 2));
        }
        header.lmdBits = static_cast<std::int32_t>(little(in + 36, 4));
        header.lState = static_cast<std::uint16_t>(little(in + 40, 2));
        header.mState = static_cast<std::uint16_t>(little(in + 42, 2));
        header.dState = static_cast<std::uint16_t>(little(in + 44, 2));
        const std::uint8_t* frequency = in + 46;
        for (const std::span<std::uint16_t> table : tables(header)) {
            for (auto& entry : table) {
                entry = static_cast<std::uint16_t>(little(frequency, 2));
                frequency += 2;
            }
        }
        // The sum is taken in 64 bits so that two large sizes cannot wrap to a matching total.
        if (payload != std::uint64_t{header.literalPayloadBytes} + header.lmdPayloadBytes) {
            fail("version 1 payload size is not the sum of its two streams");
        }
        return header;
    }

    BlockHeader versionTwo() {
        // The stored header size counts the magic, which has already been taken: 4 bytes of magic
        // and the 28 below make the fixed 32.
        const std::size_t start = offset_ - 4;
        const std::uint8_t* in = take(28);
        BlockHeader header;
        header.rawBytes = static_cast<std::uint32_t>(little(in, 4));
        const std::uint64_t word0 = little(in + 4, 8);
        const std::uint64_t word1 = little(in + 12, 8);
        const std::uint64_t word2 = little(in + 20, 8);
        header.literalCount = static_cast<std::uint32_t>(bits(word0, 0, 20));
        header.literalPayloadBytes = static_cast<std::uint32_t>(bits(word0, 20, 20));
        header.matchCount = static_cast<std::uint32_t>(bits(word0, 40, 20));
        // Three bits hold the closing count plus 7, so a stored 7 means 0 and a stored 0 means -7.
        header.literalBits = static_cast<int>(bits(word0, 60, 3)) - 7;
        for (int i = 0; i < 4; ++i) {
            header.literalStates[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(bits(word1, 10 * i, 10));
        }
        header.lmdPayloadBytes = static_cast<std::uint32_t>(bits(word1, 40, 20));
        header.lmdBits = static_cast<int>(bits(word1, 60, 3)) - 7;
        const auto headerSize = static_cast<std::size_t>(bits(word2, 0, 32));
        header.lState = static_cast<std::uint16_t>(bits(word2, 32, 10));
        header.mState = static_cast<std::uint16_t>(bits(word2, 42, 10));
        header.dState = static_cast<std::uint16_t>(bits(word2, 52, 10));
        // Must come before the subtraction below, which would wrap for a smaller size.
        if (headerSize < 32) {
            fail("header size below its fixed part");
        }
        const std::uint8_t* packed = take(headerSize - 32);
        const std::size_t tableBits = (headerSize - 32) * 8;
        std::size_t bit = 0;
        // Reads forward and puts the first bit lowest, the opposite of BackwardBits. The bits 1
        // then 0 give 1 here.
        const auto next = [&](int count) {
            if (bit + static_cast<std::size_t>(count) > tableBits) {
                fail("frequency tables run past the header");
            }
            std::uint32_t value = 0;
            for (int i = 0; i < count; ++i, ++bit) {
                value |= static_cast<std::uint32_t>((packed[bit / 8] >> (bit % 8)) & 1) << i;
            }
            return value;
        };
        for (const std::span<std::uint16_t> table : tables(header)) {
            for (auto& entry : table) {
                // Prefix code, lowest bit first: x0 -> 0 or 1 (two bits), x01 -> 2 or 3, xx011 -> 4-7,
                // 0111 + 4 bits -> 8-23, 1111 + 10 bits -> 24-1047.
                if (next(1) == 0) {
                    entry = static_cast<std::uint16_t>(next(1));
                } else if (next(1) == 0) {
                    entry = static_cast<std::uint16_t>(2 + next(1));
                } else if (next(1) == 0) {
                    // The bits 1, 1, 0 lead to this branch; if 1 and 0 follow, the frequency is 4
                    // + 1 = 5.
                    entry = static_cast<std::uint16_t>(4 + next(2));
                } else if (next(1) == 0) {
                    entry = static_cast<std::uint16_t>(8 + next(4));
                } else {
                    entry = static_cast<std::uint16_t>(24 + next(10));
                }
            }
        }
        // Up to seven bits may be left over, because the tables are rounded up to a whole byte.
        if (tableBits - bit >= 8) {
            fail("frequency tables leave whole bytes of the header unused");
        }
        if (offset_ - start != headerSize) {
            fail("header size disagrees with its tables");
        }
        return header;
    }

    // Checks the header's counts and states, takes both payloads, builds the tables, decodes all
    // literals, and only then runs the triples that place literals and matches in the output.
    void compressed(const BlockHeader& header) {
        if (header.literalCount > 40000) {
            fail("more than 40,000 literals in a block");
        }
        if (header.literalCount % 4 != 0) {
            fail("literal count is not a whole number of groups of four");
        }
        if (header.matchCount > 10000) {
            fail("more than 10,000 triples in a block");
        }
        // The starting states index the tables directly, so they are checked before the first
        // step.
        for (const int state : header.literalStates) {
            if (state >= 1024) {
                fail("literal state out of range");
            }
        }
        if (header.lState >= 64 || header.mState >= 64 || header.dState >= 256) {
            fail("L, M or D state out of range");
        }
        const std::uint8_t* literalPayload = take(header.literalPayloadBytes);
        const std::uint8_t* lmdPayload = take(header.lmdPayloadBytes);

        // A table that the block never reads may be left empty; one that it reads must be full.
        const auto table = [](std::span<const std::uint16_t> frequencies, int states, bool used, const char* name) {
            bool empty = true;
            for (const auto frequency : frequencies) {
                empty = empty && frequency == 0;
            }
            // An empty table is never indexed: it is allowed only when the count is zero, and then
            // the loop that would use it does not run.
            return used || !empty ? stateTable(frequencies, states, name) : std::vector<State>{};
        };
        const auto literalTable = table(header.literalFrequencies, 1024, header.literalCount != 0, "literal");
        const auto lTable = table(header.lFrequencies, 64, header.matchCount != 0, "L");
        const auto mTable = table(header.mFrequencies, 64, header.matchCount != 0, "M");
        const auto dTable = table(header.dFrequencies, 256, header.matchCount != 0, "D");

        std::vector<std::uint8_t> literals;
        {
            BackwardBits in(literalPayload, header.literalPayloadBytes, header.literalBits, "literal stream");
            std::array<int, 4> states = {header.literalStates[0], header.literalStates[1], header.literalStates[2],
                                         header.literalStates[3]};
            // Four decoders take turns on one stream: literal 0 uses state 0, literal 5 uses state
            // 1. The shared read position makes this order part of the format.
            for (std::uint32_t i = 0; i < header.literalCount; ++i) {
                literals.push_back(static_cast<std::uint8_t>(step(literalTable, states[i % 4], in)));
            }
        }

        BackwardBits in(lmdPayload, header.lmdPayloadBytes, header.lmdBits, "match stream");
        int lState = header.lState;
        int mState = header.mState;
        int dState = header.dState;
        // Starts without a value in each compressed block, so a distance does not carry over from
        // the block before.
        std::optional<std::uint32_t> distance;
        std::size_t literal = 0;
        // The announced size counts from where this block starts, since the output already holds
        // the earlier blocks.
        const std::size_t end = output.size() + header.rawBytes;
        for (std::uint32_t i = 0; i < header.matchCount; ++i) {
            // The three values share one backward stream, so they must be read in the order L, M,
            // D.
            const std::uint32_t l = value(lTable, lCode(), lState, in);
            const std::uint32_t m = value(mTable, mCode(), mState, in);
            const std::uint32_t d = value(dTable, dCode(), dState, in);
            const std::string where = " (triple " + std::to_string(i) + ")";
            if (l > 315 || m > 2359 || d > 262139) {
                fail("value out of the format's range" + where);
            }
            // A coded 0 keeps the distance of the triple before.
            if (d != 0) {
                distance = d;
            } else if (!distance) {
                fail("previous distance used before the block's first distance" + where);
            }
            if (l > literals.size() - literal) {
                fail("more literals used than the block holds" + where);
            }
            // The output never grows past the announced end, so the subtraction cannot wrap.
            if (l + m > end - output.size()) {
                fail("more bytes than the block announced" + where);
            }
            // Literals go in before the distance is tested, because a distance counts back from
            // the end of this triple's literals. A first triple of four literals may therefore use
            // distances 1 to 4.
            output.insert(output.end(), literals.begin() + static_cast<std::ptrdiff_t>(literal),
                          literals.begin() + static_cast<std::ptrdiff_t>(literal + l));
            literal += l;
            if (*distance > output.size()) {
                fail("distance reaches before the start of the output" + where);
            }
            // Copies byte by byte so that a match longer than its distance rereads what it has
            // just written; distance 1 repeats the last byte m times.
            for (std::uint32_t j = 0; j < m; ++j) {
                output.push_back(output[output.size() - *distance]);
            }
        }
        // Too many bytes were refused inside the loop, so a difference here means too few.
        // Literals that no triple used are accepted.
        if (output.size() != end) {
            fail("fewer bytes than the block announced");
        }
    }

    void lzvn() {
        const std::size_t rawBytes = little(take(4), 4);
        const std::size_t payloadSize = little(take(4), 4);
        const std::uint8_t* in = take(payloadSize);
        const std::uint8_t* const inEnd = in + payloadSize;
        const std::size_t end = output.size() + rawBytes;
        // Keeps its value from opcode to opcode, for those that reuse the last distance. 0 means
        // none was given yet and is refused when a match needs it.
        std::size_t distance = 0;
        // Bounds each operand byte, counted from the current opcode. Every operand goes through
        // here, so stepping over the opcode later stays inside the payload.
        const auto byte = [&](std::size_t index) -> std::size_t {
            if (index >= static_cast<std::size_t>(inEnd - in)) {
                fail("LZVN opcode cut short");
            }
            return in[index];
        };
        while (true) {
            if (in == inEnd) {
                fail("LZVN payload has no end opcode");
            }
            const std::size_t opcode = in[0];
            std::size_t size = 1;
            std::size_t l = 0;
            std::size_t m = 0;
            bool usesDistance = false;
            if (opcode == 0x06) {
                if (inEnd - in != 8) {
                    fail("LZVN end opcode is not eight bytes before the payload's end");
                }
                if (output.size() != end) {
                    fail("LZVN block yields fewer bytes than announced");
                }
                return;
            }
            // These two opcodes do nothing and take one byte. They must be handled before the next
            // check, whose pattern would match them as well.
            if (opcode == 0x0E || opcode == 0x16) {
                ++in;
                continue;
            }
            if ((opcode >= 0x70 && opcode <= 0x7F) || (opcode >= 0xD0 && opcode <= 0xDF) ||
                (opcode < 0x40 && (opcode & 7) == 6)) {
                fail("undefined LZVN opcode");
            }
            if (opcode >= 0xF0) {
                // 0xF1 to 0xFF carry lengths 1 to 15 in the low bits; 0xF0 adds 16 to the next
                // byte, for 16 to 271. The distance is the one already set.
                m = opcode == 0xF0 ? byte(1) + 16 : opcode & 15;
                size = opcode == 0xF0 ? 2 : 1;
                usesDistance = true;
            } else if (opcode >= 0xE0) {
                // Literals alone use the same length scheme and need no distance.
                l = opcode == 0xE0 ? byte(1) + 16 : opcode & 15;
                size = opcode == 0xE0 ? 2 : 1;
            } else if (opcode >= 0xA0 && opcode < 0xC0) {
                // The match length is split over two bytes and the distance has 14 bits. The bytes
                // A9 0A 01 mean 1 literal, a match of (1 << 2 | 2) + 3 = 9, and a distance of 2 +
                // 64 = 66.
                l = (opcode >> 3) & 3;
                m = ((opcode & 7) << 2 | (byte(1) & 3)) + 3;
                distance = byte(1) >> 2 | byte(2) << 6;
                size = 3;
                usesDistance = true;
            } else {
                // The low three bits choose the distance: 7 reads two bytes, 6 keeps the last one,
                // and 0 to 5 are the high bits above one more byte. 40 05 means 1 literal, a match
                // of 3 and a distance of 5.
                l = opcode >> 6;
                m = ((opcode >> 3) & 7) + 3;
                usesDistance = true;
                if ((opcode & 7) == 7) {
                    distance = byte(1) | byte(2) << 8;
                    size = 3;
                } else if ((opcode & 7) != 6) {
                    distance = (opcode & 7) << 8 | byte(1);
                    size = 2;
                }
            }
            in += size;
            // The opcode and its operands have been skipped, so the literals start at the read
            // position.
            if (l > static_cast<std::size_t>(inEnd - in)) {
                fail("LZVN literals run past the payload");
            }
            if (l + m > end - output.size()) {
                fail("LZVN block yields more bytes than announced");
            }
            output.insert(output.end(), in, in + l);
            in += l;
            // Tested after the literals are in the output, as they count towards how far back a
            // match may reach. Literal-only opcodes skip the test.
            if (usesDistance && (distance == 0 || distance > output.size())) {
                fail("LZVN match without a distance inside the output");
            }
            for (std::size_t j = 0; j < m; ++j) {
                output.push_back(output[output.size() - distance]);
            }
        }
    }

    std::span<const std::uint8_t> stream_;
    std::size_t offset_ = 0;
};

}  // namespace

LzfseStreamCheck checkLzfseStream(std::span<const std::uint8_t> stream) {
    Checker checker(stream);
    LzfseStreamCheck result;
    try {
        // Only a Fault becomes a result; another exception, such as a failed allocation, passes to
        // the caller.
        checker.run();
    } catch (const Fault& fault) {
        result.fault = fault.what;
    }
    // Stands after the try block so that the bytes decoded before a fault are returned too.
    result.output = std::move(checker.output);
    return result;
}

}  // namespace tovu::platform::testing
