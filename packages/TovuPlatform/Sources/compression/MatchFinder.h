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
    int repeatedDistance = 0;  // naming the previous distance again
    // Naming any other distance: a step at `nearLimit`. A plain step rather than a callback, as it
    // is weighed for every candidate.
    int nearDistance = 0;
    std::uint32_t nearLimit = 0;
    int farDistance = 0;
};

struct MatchFinderOptions {
    std::uint32_t maxDistance = 0;
    std::uint32_t minimumMatch = 4;  // 3 or 4
    int chainDepth = 0;              // candidates tried per position
    std::uint32_t niceLength = 0;    // a match this long ends the search at once
    MatchCosts costs;
};

// Parses the input greedily with one step of lazy evaluation, looking for matches along hash
// chains and weighing each candidate's length against what its distance costs. Thorough, and
// meant for short inputs: its tables are sized to the input.
std::vector<LzSequence> findSequences(std::span<const std::uint8_t> input, const MatchFinderOptions& options);

// Receives a parse step by step, the way findSequences would list it.
class SequenceSink {
public:
    virtual void add(const LzSequence& sequence) = 0;

protected:
    ~SequenceSink() = default;
};

// A quick parse for long inputs: each position looks at one bucket of the four latest positions
// whose first four bytes hashed alike, each with a tag of a second hash of those bytes so that
// most misses never touch the input, plus the previous distance. Matches are at least four bytes, grow
// backwards over pending literals, and give way once to a longer match one byte on.
// Positions inside a match join the buckets too, only every other one in a long match's body.
void findSequencesQuickly(std::span<const std::uint8_t> input, std::uint32_t maxDistance, SequenceSink& sink);

}  // namespace tovu::platform::lzfse
