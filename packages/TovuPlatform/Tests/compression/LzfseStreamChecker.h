#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovu::platform::testing {

// A strict reader of raw LZFSE streams, written apart from the codec so that it can judge the
// encoder's output. It refuses everything the format leaves undefined and everything another
// decoder may refuse, including what the codec's own decoder tolerates for old streams:
// - blocks: known magics only, the end-of-stream block last with nothing after it;
// - compressed headers: literal count within 40,000 and in whole groups of four, at most 10,000
//   triples, states within their tables, each frequency table summing to its state count (or all
//   zero when the block never reads it), version 2 frequency tables filling the header exactly,
//   version 1 payload size equal to its two streams;
// - bit streams: zero padding above the closing bit count, no bit read before a stream's start;
// - triples: no "previous distance" (a coded 0) before the block's first distance, literal,
//   match and distance values within the format's ranges, literals within the block's count, a
//   distance that stays inside the output even when the triple has no match, and exactly the raw
//   size the header announced;
// - LZVN: defined opcodes only, no match before a distance was given, literals inside the
//   payload, the end opcode exactly eight bytes before the payload's end.
struct LzfseStreamCheck {
    std::vector<std::uint8_t> output;  // what the stream decodes to, up to the first fault
    std::string fault;                 // the first rule broken; empty when none was

    bool ok() const { return fault.empty(); }
};

LzfseStreamCheck checkLzfseStream(std::span<const std::uint8_t> stream);

}  // namespace tovu::platform::testing
