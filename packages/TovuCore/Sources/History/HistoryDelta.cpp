/*
 * Finds, packs and replays the one splice that turns a base byte string into a target. `between`
 * measures the splice, `encoded` writes it as an 8-byte head plus the inserted bytes, `decoded`
 * reverses that, and `applied` rebuilds the target. Decoding checks the framing alone, so whether
 * the counts suit a given base is settled in `applied`, which needs the same base that `between`
 * saw.
 */
#include "TovuCore/History/HistoryDelta.h"

#include <algorithm>
#include <limits>

namespace tovu {

namespace {

void appendUInt32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

HistoryDelta HistoryDelta::between(std::string_view base, std::string_view target) {
    const std::size_t shorter = std::min(base.size(), target.size());
    std::size_t prefix = 0;
    while (prefix < shorter && base[prefix] == target[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Bounding the suffix by `shorter - prefix` keeps the subtractions below from wrapping. For
    // base "aaa" and target "aa" the prefix is 2, which leaves no room for a suffix, and the
    // result is {2, 1, ""}.
    while (suffix < shorter - prefix && base[base.size() - 1 - suffix] == target[target.size() - 1 - suffix]) {
        ++suffix;
    }
    return {static_cast<std::int64_t>(prefix), static_cast<std::int64_t>(base.size() - prefix - suffix),
            std::string(target.substr(prefix, target.size() - prefix - suffix))};
}

std::optional<HistoryDelta> HistoryDelta::decoded(std::string_view encoded) {
    const auto prefix = readUInt32(encoded, 0);
    const auto removed = readUInt32(encoded, 4);
    if (!prefix || !removed) {
        return std::nullopt;
    }
    return HistoryDelta{*prefix, *removed, std::string(encoded.substr(8))};
}

std::optional<std::string> HistoryDelta::encoded() const {
    constexpr std::int64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (prefixCount < 0 || removedCount < 0 || prefixCount > limit || removedCount > limit) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(8 + inserted.size());
    appendUInt32(out, static_cast<std::uint32_t>(prefixCount));
    appendUInt32(out, static_cast<std::uint32_t>(removedCount));
    out += inserted;
    return out;
}

std::optional<std::string> HistoryDelta::applied(std::string_view base) const {
    // Negative counts are ruled out first, so the unsigned sum of two 63-bit values cannot wrap
    // and slip past the size check.
    if (prefixCount < 0 || removedCount < 0 ||
        static_cast<std::uint64_t>(prefixCount) + static_cast<std::uint64_t>(removedCount) > base.size()) {
        return std::nullopt;
    }
    const auto prefix = static_cast<std::size_t>(prefixCount);
    std::string out;
    out.reserve(base.size() - static_cast<std::size_t>(removedCount) + inserted.size());
    out.append(base.substr(0, prefix));
    out += inserted;
    out.append(base.substr(prefix + static_cast<std::size_t>(removedCount)));
    return out;
}

std::optional<std::uint32_t> readUInt32(std::string_view bytes, std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > bytes.size()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the cast to an unsigned byte, a negative `char` such as 0xFF would sign-extend
        // and overwrite the higher bytes already gathered.
        value = value << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(offset) + i]);
    }
    return value;
}

}  // namespace tovu
