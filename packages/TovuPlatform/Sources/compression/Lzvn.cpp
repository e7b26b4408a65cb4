/*
 * Converts between plain bytes and an LZVN opcode stream in both directions. The decoder looks up
 * each first byte in a table built at compile time, works out a literal count, match length and
 * distance, and leaves the bounds checks and copying of that step to literalsThenMatch. The
 * encoder walks the sequences from findSequences and has LzvnWriter turn them into opcodes. Both
 * directions remember the last distance, starting at zero and changing it at the same opcodes,
 * because some opcodes leave it out.
 */
#include "TovuPlatform/compression/Lzvn.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "TovuPlatform/compression/Lzfse.h"
#include "TovuPlatform/compression/MatchFinder.h"

namespace tovu::platform::lzfse {

namespace {

// Opcode kinds by first byte. Bit patterns (L literal count, M match length, D distance):
//   LLMMMDDD DDDDDDDD             small distance (D below 1536; DDD 6 and 7 belong to the next two)
//   LLMMM110                      previous distance, with at least one literal
//   LLMMM111 DDDDDDDD DDDDDDDD    large distance
//   101LLMMM DDDDDDMM DDDDDDDD    medium distance
//   1110LLLL / 11100000 LLLLLLLL  literals only
//   1111MMMM / 11110000 MMMMMMMM  match only, previous distance
// 0x06 ends the stream (followed by seven zero bytes), 0x0E and 0x16 do nothing, and the rows
// 0x70-0x7F and 0xD0-0xDF are not used.
enum class Opcode : std::uint8_t {
    smallDistance,
    mediumDistance,
    largeDistance,
    previousDistance,
    smallMatch,
    largeMatch,
    smallLiteral,
    largeLiteral,
    nop,
    end,
    undefined,
};

// The order of the tests matters: the high rows are singled out first because their low three bits
// are not a distance kind. 0xB6, for example, is a medium distance although it ends in 110. What
// falls through, including 0xC0-0xCF, is told apart by those three bits.
constexpr Opcode classify(int opcode) {
    if (opcode >= 0xF0) {
        return opcode == 0xF0 ? Opcode::largeMatch : Opcode::smallMatch;
    }
    if (opcode >= 0xE0) {
        return opcode == 0xE0 ? Opcode::largeLiteral : Opcode::smallLiteral;
    }
    if (opcode >= 0xA0 && opcode < 0xC0) {
        return Opcode::mediumDistance;
    }
    if ((opcode >= 0x70 && opcode < 0x80) || (opcode >= 0xD0 && opcode < 0xE0)) {
        return Opcode::undefined;
    }
    switch (opcode & 7) {
        case 7:
            return Opcode::largeDistance;
        case 6:
            // From 0x40 up the literal count is at least one. Below that, the pattern would mean a
            // previous-distance match without literals, and those values have other uses.
            if (opcode >= 0x40) {
                return Opcode::previousDistance;
            }
            if (opcode == 0x06) {
                return Opcode::end;
            }
            return opcode == 0x0E || opcode == 0x16 ? Opcode::nop : Opcode::undefined;
        default:
            return Opcode::smallDistance;
    }
}

// Has an entry for every byte value, so the decoder can index it with any input byte without a
// range check.
constexpr std::array<Opcode, 256> opcodes = [] {
    std::array<Opcode, 256> table{};
    for (int opcode = 0; opcode < 256; ++opcode) {
        table[static_cast<std::size_t>(opcode)] = classify(opcode);
    }
    return table;
}();

constexpr std::size_t endMarkerSize = 8;

// Being noreturn lets the decoder's last switch case end without a break.
[[noreturn]] void lzvnDamaged(const char* what) {
    throw LzfseError(LzfseErrorCode::damaged, std::string("LZVN block is damaged: ") + what);
}

// Longest match a distance opcode can hold next to 0-3 literals without landing on another kind.
constexpr std::array<std::uint32_t, 4> longestShortMatch = {10, 8, 6, 4};
// Five length bits on top of the minimum of three: 31 + 3.
constexpr std::uint32_t longestMediumMatch = 34;
// The one-byte count of the two-byte forms starts at 16: 255 + 16. It bounds literal runs and
// match-only runs alike.
constexpr std::uint32_t longestLargeRun = 271;

// Use one writer per stream, with calls in input order and end() last: the remembered distance
// must match what a decoder holds at the same point. The output vector is borrowed and must
// outlive the writer.
class LzvnWriter {
public:
    explicit LzvnWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Splits long runs, so 300 literals become E0 FF with 271 bytes, then E0 0D with 29. A count
    // of zero writes nothing.
    void literals(const std::uint8_t* bytes, std::uint32_t count) {
        while (count > 0) {
            const std::uint32_t run = std::min(count, longestLargeRun);
            // A run is at least 1 here, so the short form never yields 0xE0, which would announce
            // a count byte.
            if (run < 16) {
                out_.push_back(static_cast<std::uint8_t>(0xE0 | run));
            } else {
                out_.push_back(0xE0);
                out_.push_back(static_cast<std::uint8_t>(run - 16));
            }
            out_.insert(out_.end(), bytes, bytes + run);
            bytes += run;
            count -= run;
        }
    }

    // `literalCount` (0-3) literals, then a match of at least three bytes.
    void match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length, std::uint32_t distance) {
        std::uint32_t first = 0;
        // With no literals the previous-distance pattern is taken by other opcodes (a length of 3
        // would give 0x06, the end marker), so the match-only form is used.
        if (distance == previousDistance_ && literalCount == 0) {
            matchOnly(length);
            return;
        }
        if (distance == previousDistance_) {
            first = std::min(length, longestShortMatch[literalCount]);
            // Two literals and a match of 9 give 0x9E, which covers 6 bytes; the other 3 follow as
            // 0xF3.
            out_.push_back(static_cast<std::uint8_t>(literalCount << 6 | (first - 3) << 3 | 6));
        } else if (distance < 1536 && length <= longestShortMatch[literalCount]) {
            first = length;
            out_.push_back(static_cast<std::uint8_t>(literalCount << 6 | (first - 3) << 3 | distance >> 8));
            out_.push_back(static_cast<std::uint8_t>(distance));
        } else if (distance < 16384) {
            first = std::min(length, longestMediumMatch);
            // Distance 1000, length 20 and two literals give B4 A1 0F: 20 - 3 = 17 splits into 4
            // and 1, and 1000 into 40 and 15.
            out_.push_back(static_cast<std::uint8_t>(0xA0 | literalCount << 3 | (first - 3) >> 2));
            out_.push_back(static_cast<std::uint8_t>((distance & 0x3F) << 2 | ((first - 3) & 3)));
            out_.push_back(static_cast<std::uint8_t>(distance >> 6));
        } else {
            first = std::min(length, longestShortMatch[literalCount]);
            out_.push_back(static_cast<std::uint8_t>(literalCount << 6 | (first - 3) << 3 | 7));
            out_.push_back(static_cast<std::uint8_t>(distance));
            out_.push_back(static_cast<std::uint8_t>(distance >> 8));
        }
        // The literals must directly follow their own opcode, ahead of any match-only opcodes for
        // the remainder.
        out_.insert(out_.end(), literals, literals + literalCount);
        previousDistance_ = distance;
        // The remainder may be as short as one byte, which match-only opcodes can express. It
        // repeats the distance just stored, so it needs no distance bytes.
        matchOnly(length - first);
    }

    void end() { out_.insert(out_.end(), {0x06, 0, 0, 0, 0, 0, 0, 0}); }

private:
    // More of a match at the previous distance.
    void matchOnly(std::uint32_t length) {
        while (length > 0) {
            const std::uint32_t run = std::min(length, longestLargeRun);
            if (run < 16) {
                out_.push_back(static_cast<std::uint8_t>(0xF0 | run));
            } else {
                out_.push_back(0xF0);
                out_.push_back(static_cast<std::uint8_t>(run - 16));
            }
            length -= run;
        }
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t previousDistance_ = 0;
};

}  // namespace

// When this throws, `out` may already hold the bytes of earlier steps, with its position advanced
// past them.
void decodeLzvn(std::span<const std::uint8_t> payload, DecodeOutput& out) {
    const std::uint8_t* in = payload.data();
    const std::uint8_t* const inEnd = in + payload.size();
    // Lives across opcodes, since previous-distance and match-only opcodes reuse it. A match
    // before any distance was given finds zero here and is rejected by literalsThenMatch.
    std::size_t distance = 0;
    while (true) {
        if (in == inEnd) {
            lzvnDamaged("no end marker");
        }
        const std::uint8_t opcode = in[0];
        const auto available = static_cast<std::size_t>(inEnd - in);
        std::size_t opcodeSize = 1;
        std::size_t literalCount = 0;
        std::size_t matchLength = 0;
        switch (opcodes[opcode]) {
            case Opcode::smallDistance:
                opcodeSize = 2;
                if (available < opcodeSize) {
                    lzvnDamaged("truncated opcode");
                }
                literalCount = opcode >> 6;
                matchLength = ((opcode >> 3) & 7) + 3;
                distance = static_cast<std::size_t>(opcode & 7) << 8 | in[1];
                break;
            case Opcode::mediumDistance:
                opcodeSize = 3;
                if (available < opcodeSize) {
                    lzvnDamaged("truncated opcode");
                }
                literalCount = (opcode >> 3) & 3;
                matchLength = (static_cast<std::size_t>(opcode & 7) << 2 | (in[1] & 3)) + 3;
                distance = static_cast<std::size_t>(in[1] >> 2) | static_cast<std::size_t>(in[2]) << 6;
                break;
            case Opcode::largeDistance:
                opcodeSize = 3;
                if (available < opcodeSize) {
                    lzvnDamaged("truncated opcode");
                }
                literalCount = opcode >> 6;
                matchLength = ((opcode >> 3) & 7) + 3;
                distance = static_cast<std::size_t>(in[1]) | static_cast<std::size_t>(in[2]) << 8;
                break;
            case Opcode::previousDistance:
                literalCount = opcode >> 6;
                matchLength = ((opcode >> 3) & 7) + 3;
                break;
            case Opcode::smallMatch:
                matchLength = opcode & 15;
                break;
            case Opcode::largeMatch:
                opcodeSize = 2;
                if (available < opcodeSize) {
                    lzvnDamaged("truncated opcode");
                }
                matchLength = in[1] + 16u;
                break;
            case Opcode::smallLiteral:
                literalCount = opcode & 15;
                break;
            case Opcode::largeLiteral:
                opcodeSize = 2;
                if (available < opcodeSize) {
                    lzvnDamaged("truncated opcode");
                }
                literalCount = in[1] + 16u;
                break;
            case Opcode::nop:
                ++in;
                continue;
            case Opcode::end:
                // The count includes the opcode byte itself, so nothing may follow the marker.
                if (available != endMarkerSize) {
                    lzvnDamaged("end marker is not at the end");
                }
                // Too many bytes are already refused step by step, so only a shortfall is left to
                // detect here.
                if (out.position != out.end) {
                    lzvnDamaged("fewer bytes than announced");
                }
                return;
            case Opcode::undefined:
                lzvnDamaged("unknown opcode");
        }
        in += opcodeSize;
        // Passed as both limits: literals come straight from the payload, so wide copies may not
        // read beyond its end.
        const auto rest = static_cast<std::size_t>(inEnd - in);
        LiteralSource literals{in, rest, rest};
        literalsThenMatch(out, literals, literalCount, matchLength, distance);
        in = literals.next;
    }
}

std::vector<std::uint8_t> encodeLzvn(std::span<const std::uint8_t> input) {
    // Opcodes are whole bytes: a literal costs one, a distance two or three, a repeat one.
    const MatchCosts costs{
        .literal = 8, .repeatedDistance = 8, .nearDistance = 16, .nearLimit = 1536, .farDistance = 24};
    // The limits mirror the opcodes: two distance bytes reach 0xFFFF, and stored lengths start at
    // 3.
    const auto sequences = findSequences(
        input, {.maxDistance = 0xFFFF, .minimumMatch = 3, .chainDepth = 256, .niceLength = 256, .costs = costs});
    std::vector<std::uint8_t> out;
    out.reserve(input.size() / 2 + 16);
    LzvnWriter writer(out);
    // Follows the sequences through the input, which they cover without gaps.
    const std::uint8_t* next = input.data();
    for (const LzSequence& sequence : sequences) {
        // Up to three literals ride along with the match's opcode.
        const std::uint32_t carried = sequence.matchLength == 0 ? 0 : sequence.literalCount & 3;
        // With 18 literals before a match, 16 are written here and 2 go with the match. Literals
        // without a match are all written here.
        writer.literals(next, sequence.literalCount - carried);
        next += sequence.literalCount - carried;
        if (sequence.matchLength != 0) {
            writer.match(next, carried, sequence.matchLength, sequence.distance);
            next += carried + sequence.matchLength;
        }
    }
    // Empty input yields one sequence with no literals and no match, so the result is just this
    // marker.
    writer.end();
    return out;
}

}  // namespace tovu::platform::lzfse
