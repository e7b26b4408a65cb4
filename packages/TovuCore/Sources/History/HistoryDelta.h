#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// One contiguous change between two byte strings: keep the first `prefixCount` bytes of the base,
// put `inserted` in place of the next `removedCount`, keep the rest. Packs store older versions
// this way against the version next to them.
struct HistoryDelta {
    std::int64_t prefixCount = 0;
    std::int64_t removedCount = 0;
    std::string inserted;

    // The common prefix, then the common suffix of what remains, so the two never overlap.
    static HistoryDelta between(std::string_view base, std::string_view target);

    // Reads the encoded form: the two counts as unsigned 32-bit big-endian, then the inserted bytes.
    // None when fewer than 8 bytes are given.
    static std::optional<HistoryDelta> decoded(std::string_view encoded);

    // The encoded form; none when a count does not fit in 32 bits.
    std::optional<std::string> encoded() const;

    // None when the counts do not fit the base.
    std::optional<std::string> applied(std::string_view base) const;

    friend bool operator==(const HistoryDelta&, const HistoryDelta&) = default;
};

// The unsigned 32-bit big-endian integer at `offset`; none when fewer than 4 bytes follow it.
std::optional<std::uint32_t> readUInt32(std::string_view bytes, std::int64_t offset);

}  // namespace tovu
