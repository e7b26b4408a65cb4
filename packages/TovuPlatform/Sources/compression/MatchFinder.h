#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovu::platform::lzfse {

// One step of a parse: `literalCount` bytes copied as they are, then `matchLength` bytes copied
// from `distance` bytes back. The last sequence of a parse carries the trailing literals and no
// match (length and distance 0).
struct LzSequence {
    std::uint32_t literalCount = 0;
    std::uint32_t matchLength = 0;
    std::uint32_t distance = 0;
};

// Rough costs in bits that steer the choice between candidates, as the target format spends them.
struct MatchCosts {
    int literal = 0;
    int repeatedDistance = 0;              // naming the previous distance again
    int (*distance)(std::uint32_t) = nullptr;  // naming any other distance
};

struct MatchFinderOptions {
    std::uint32_t maxDistance = 0;
    std::uint32_t minimumMatch = 4;  // 3 or 4
    int chainDepth = 0;              // candidates tried per position
    std::uint32_t niceLength = 0;    // a match this long ends the search at once
    MatchCosts costs;
};

// Parses the input greedily with one step of lazy evaluation, looking for matches along hash
// chains and weighing each candidate's length against what its distance costs.
std::vector<LzSequence> findSequences(std::span<const std::uint8_t> input, const MatchFinderOptions& options);

}  // namespace tovu::platform::lzfse
