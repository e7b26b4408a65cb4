#include "TovuPlatform/compression/MatchFinder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "TovuPlatform/compression/LittleEndian.h"

namespace tovu::platform::lzfse {

namespace {

constexpr int maxHashBits = 17;
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Length of the common run of `current` and the earlier `earlier`, stopping at `end`.
std::uint32_t commonLength(const std::uint8_t* current, const std::uint8_t* earlier, const std::uint8_t* end) {
    const std::uint8_t* start = current;
    while (end - current >= 8) {
        const std::uint64_t difference = load64(current) ^ load64(earlier);
        if (difference != 0) {
            return static_cast<std::uint32_t>(current - start) + std::countr_zero(difference) / 8;
        }
        current += 8;
        earlier += 8;
    }
    while (current < end && *current == *earlier) {
        ++current;
        ++earlier;
    }
    return static_cast<std::uint32_t>(current - start);
}

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
    int score = std::numeric_limits<int>::min();
};

// Chains of earlier positions with the same hash of their first four bytes, nearest first.
class HashChains {
public:
    // Tables no larger than the input needs: a short input must not pay for clearing big ones.
    HashChains(std::span<const std::uint8_t> input, const MatchFinderOptions& options)
        : input_(input),
          options_(options),
          hashBits_(std::clamp(static_cast<int>(std::bit_width(input.size())), 8, maxHashBits)),
          heads_(std::size_t{1} << hashBits_, none),
          links_(std::bit_ceil(std::min(std::size_t{options.maxDistance} + 1, input.size())), none),
          mask_(links_.size() - 1),
          hashMask_(options.minimumMatch >= 4 ? 0xFFFFFFFFu : 0xFFFFFFu) {}

    void insert(std::uint32_t position) {
        std::uint32_t& head = heads_[hash(position)];
        links_[position & mask_] = head;
        head = position;
    }

    // The best match for the bytes at `position` among the inserted positions before it.
    Match best(std::uint32_t position, std::uint32_t previousDistance) const {
        const std::uint8_t* current = input_.data() + position;
        const std::uint8_t* end = input_.data() + input_.size();
        const auto limit = static_cast<std::uint32_t>(end - current);
        Match best;
        if (previousDistance != 0 && previousDistance <= position) {
            const std::uint32_t length = commonLength(current, current - previousDistance, end);
            if (length >= options_.minimumMatch) {
                best = {length, previousDistance, score(length, previousDistance, previousDistance)};
                if (length >= options_.niceLength || length == limit) {
                    return best;
                }
            }
        }
        std::uint32_t candidate = heads_[hash(position)];
        for (int depth = options_.chainDepth; depth > 0 && candidate != none; --depth) {
            const std::uint32_t distance = position - candidate;
            if (distance > options_.maxDistance) {
                break;
            }
            const std::uint8_t* earlier = input_.data() + candidate;
            // A candidate can only win by being at least as long, so test the byte that decides it.
            if (best.length == 0 || earlier[best.length] == current[best.length]) {
                const std::uint32_t length = commonLength(current, earlier, end);
                if (length >= options_.minimumMatch) {
                    const int candidateScore = score(length, distance, previousDistance);
                    if (candidateScore > best.score) {
                        best = {length, distance, candidateScore};
                        if (length >= options_.niceLength || length == limit) {
                            break;
                        }
                    }
                }
            }
            const std::uint32_t next = links_[candidate & mask_];
            if (next == none || next >= candidate) {
                break;
            }
            candidate = next;
        }
        return best;
    }

    // Bits a match saves over sending its bytes as literals.
    int score(std::uint32_t length, std::uint32_t distance, std::uint32_t previousDistance) const {
        const MatchCosts& costs = options_.costs;
        const int distanceBits = distance == previousDistance ? costs.repeatedDistance
                                 : distance < costs.nearLimit ? costs.nearDistance
                                                              : costs.farDistance;
        return static_cast<int>(length) * costs.literal - distanceBits;
    }

private:
    std::uint32_t hash(std::uint32_t position) const {
        const std::uint32_t key = load32(input_.data() + position) & hashMask_;
        return (key * 2654435761u) >> (32 - hashBits_);
    }

    std::span<const std::uint8_t> input_;
    MatchFinderOptions options_;
    int hashBits_;
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> links_;
    std::size_t mask_;
    std::uint32_t hashMask_;  // the bytes that the hash covers
};

}  // namespace

std::vector<LzSequence> findSequences(std::span<const std::uint8_t> input, const MatchFinderOptions& options) {
    std::vector<LzSequence> sequences;
    const auto size = static_cast<std::uint32_t>(input.size());
    std::uint32_t literalStart = 0;
    // Hashing loads four bytes, so the last three positions start no match.
    if (size >= 4) {
        HashChains chains(input, options);
        const std::uint32_t lastStart = size - 4;
        std::uint32_t inserted = 0;
        const auto insertBefore = [&](std::uint32_t end) {
            for (; inserted < end && inserted <= lastStart; ++inserted) {
                chains.insert(inserted);
            }
        };
        std::uint32_t position = 0;
        std::uint32_t previousDistance = 0;
        while (position <= lastStart) {
            insertBefore(position);
            Match match = chains.best(position, previousDistance);
            insertBefore(position + 1);
            if (match.length < options.minimumMatch) {
                ++position;
                continue;
            }
            // Lazy step: a clearly better match one byte on is worth one more literal.
            while (match.length < options.niceLength && position + 1 <= lastStart) {
                const Match next = chains.best(position + 1, previousDistance);
                insertBefore(position + 2);
                if (next.score <= match.score + options.costs.literal) {
                    break;
                }
                ++position;
                match = next;
            }
            sequences.push_back({position - literalStart, match.length, match.distance});
            previousDistance = match.distance;
            position += match.length;
            literalStart = position;
        }
    }
    if (literalStart < size || sequences.empty()) {
        sequences.push_back({size - literalStart, 0, 0});
    }
    return sequences;
}

namespace {

// The four latest positions per hash of their first four bytes, newest first. Each entry packs a
// position's low bits with a tag from the rest of that hash, so a bucket is 16 bytes and the whole
// table stays near the core's own cache; a tag that differs rules a candidate out without touching
// the input.
class BucketTable {
public:
    // Positions are kept modulo this, far beyond the farthest distance: an entry names the nearest
    // position with its low bits, and anything it names is checked against the input anyway.
    static constexpr int positionBits = 20;
    static constexpr std::uint32_t positionMask = (std::uint32_t{1} << positionBits) - 1;

    // Sized to the input up to 16,384 buckets (a quarter megabyte). Every entry starts as position 0
    // with its tag, so no entry can name a position outside the input.
    explicit BucketTable(std::span<const std::uint8_t> input)
        : bits_(std::clamp(static_cast<int>(std::bit_width(input.size())) - 3, 8, 14)),
          buckets_(std::size_t{1} << bits_) {
        const std::uint32_t first = tag(load32(input.data()));
        for (auto& bucket : buckets_) {
            bucket.fill(first);
        }
    }

    struct Slot {
        std::array<std::uint32_t, 4>* bucket;
        std::uint32_t tag;
    };

    Slot at(std::uint32_t lead) { return {&buckets_[(lead * 2654435761u) >> (32 - bits_)], tag(lead)}; }

    // Asks for a bucket ahead of its use: the table is larger than the core's first cache, and a
    // bucket that has to come from further away would stall the probe or insert that needs it.
    void prefetch(std::uint32_t lead) const { __builtin_prefetch(&buckets_[(lead * 2654435761u) >> (32 - bits_)], 1); }

    // Bits of a second hash, in the bits above the position's.
    static std::uint32_t tag(std::uint32_t lead) { return (lead * 0x85EBCA77u) & ~positionMask; }

    static void insert(const Slot& slot, std::uint32_t position) {
        auto& bucket = *slot.bucket;
        bucket = {slot.tag | (position & positionMask), bucket[0], bucket[1], bucket[2]};
    }

private:
    int bits_;
    std::vector<std::array<std::uint32_t, 4>> buckets_;
};

class QuickParser {
public:
    QuickParser(std::span<const std::uint8_t> input, std::uint32_t maxDistance)
        : base_(input.data()), end_(input.data() + input.size()), maxDistance_(maxDistance), table_(input) {}

    // The longest match at `position` among the previous distance and the bucket's entries, the
    // earlier of those on a tie, when it is longer than `beat` (otherwise some shorter one, or
    // none); the position joins the bucket.
    Match probe(std::uint32_t position, std::uint32_t previousDistance, std::uint32_t beat = 0) {
        const std::uint8_t* current = base_ + position;
        const std::uint32_t lead = load32(current);
        const auto limit = static_cast<std::uint32_t>(end_ - current);
        // The next probe is most often one byte on.
        if (limit >= 5) {
            table_.prefetch(load32(current + 1));
        }
        Match best;
        if (previousDistance != 0 && previousDistance <= position && load32(current - previousDistance) == lead) {
            best = {4 + commonLength(current + 4, current - previousDistance + 4, end_), previousDistance};
        }
        const BucketTable::Slot slot = table_.at(lead);
        const std::array<std::uint32_t, 4> entries = *slot.bucket;
        BucketTable::insert(slot, position);
        for (const std::uint32_t entry : entries) {
            if ((entry & ~BucketTable::positionMask) != slot.tag) {
                continue;
            }
            const std::uint32_t distance = (position - entry) & BucketTable::positionMask;
            if (distance == 0 || distance > maxDistance_ || distance > position || distance == previousDistance) {
                continue;
            }
            const std::uint8_t* earlier = current - distance;
            // A candidate only counts when it is longer than both the best so far and `beat`, so
            // the byte that decides that settles most candidates without measuring them.
            const std::uint32_t mustPass = std::max(best.length, beat);
            if (mustPass >= limit || earlier[mustPass] != current[mustPass] || load32(earlier) != lead) {
                continue;
            }
            const std::uint32_t length = 4 + commonLength(current + 4, earlier + 4, end_);
            if (length > best.length) {
                best = {length, distance};
            }
        }
        return best;
    }

    // The positions [from, end) of a match that were not probed (none past the last start) join
    // their buckets, each bucket asked for a little ahead. In a `sparse` (long) match every other
    // position is enough until the last few: the bytes there already sit in the buckets from where
    // the match copies them, and a later match found a byte off grows backwards over its literals.
    // Kept out of line: inlined, it cost the probing loop registers, and long literal runs (random
    // bytes, base64) a few per cent.
    [[gnu::noinline]] void insertInside(std::uint32_t from, std::uint32_t end, bool sparse) {
        constexpr std::uint32_t denseTail = 4;
        // A bucket is found from four bytes, so the last three positions have none to prefetch.
        const auto lastStart = static_cast<std::uint32_t>(end_ - base_) - 4;
        std::uint32_t inside = from;
        if (sparse) {
            for (; inside + denseTail < end; inside += 2) {
                prefetch(inside + 4);
                insert(inside);
            }
            inside = std::max(inside, end - denseTail);
        }
        for (; inside < end; ++inside) {
            if (inside + 4 <= lastStart) {
                prefetch(inside + 4);
            }
            insert(inside);
        }
    }

    void insert(std::uint32_t position) { BucketTable::insert(table_.at(load32(base_ + position)), position); }

    void prefetch(std::uint32_t position) const { table_.prefetch(load32(base_ + position)); }

private:
    const std::uint8_t* base_;
    const std::uint8_t* end_;
    std::uint32_t maxDistance_;
    BucketTable table_;
};

}  // namespace

void findSequencesQuickly(std::span<const std::uint8_t> input, std::uint32_t maxDistance, SequenceSink& sink) {
    // Below this a match gets one chance to give way to a longer one a byte on.
    constexpr std::uint32_t lazyBelow = 32;
    // Matches longer than this join the buckets at every other position.
    constexpr std::uint32_t sparseAbove = 8;
    const auto size = static_cast<std::uint32_t>(input.size());
    const std::uint8_t* base = input.data();
    std::uint32_t literalStart = 0;
    bool emitted = false;
    if (size >= 8) {
        QuickParser parser(input, maxDistance);
        // Probing loads four bytes, so the last three positions start no match.
        const std::uint32_t lastStart = size - 4;
        std::uint32_t position = 0;
        std::uint32_t previousDistance = 0;
        while (position <= lastStart) {
            Match match = parser.probe(position, previousDistance);
            std::uint32_t nextInsert = position + 1;
            if (match.length == 0) {
                ++position;
                continue;
            }
            if (match.length < lazyBelow && position + 1 <= lastStart) {
                const Match next = parser.probe(position + 1, previousDistance, match.length);
                nextInsert = position + 2;
                if (next.length > match.length) {
                    match = next;
                    ++position;
                }
            }
            // Grow the match backwards over literals that it repeats too.
            while (position > literalStart && match.distance < position &&
                   base[position - 1] == base[position - 1 - match.distance]) {
                --position;
                ++match.length;
            }
            sink.add({position - literalStart, match.length, match.distance});
            emitted = true;
            previousDistance = match.distance;
            const std::uint32_t matchEnd = position + match.length;
            parser.insertInside(nextInsert, std::min(matchEnd, lastStart + 1), match.length > sparseAbove);
            position = matchEnd;
            literalStart = position;
        }
    }
    if (literalStart < size || !emitted) {
        sink.add({size - literalStart, 0, 0});
    }
}

}  // namespace tovu::platform::lzfse
