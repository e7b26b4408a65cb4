/*
 * Fixes the stored form of a version's description: its content hash, its cause, its time in
 * milliseconds and the JSON that holds them. Values are converted to JSON and back to show that
 * they survive, and then single fields are removed or spoiled to show that reading throws instead
 * of guessing. The exact strings matter because data already written must stay readable.
 */
#include "TovuCore/History/HistoryVersion.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

TEST(HistoryVersionTests, HashesAreTheFirstHalfOfSha256InLowerCaseHex) {
    // 32 hex digits stand for the first 16 of the digest's 32 bytes. The text and byte forms must
    // give the same hash.
    EXPECT_EQ(HistoryHash::hex(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb924");
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(HistoryHash::hex(abc), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(HistoryHash::hex("abc"), HistoryHash::hex(abc));
}

TEST(HistoryVersionTests, CausesMatchTheirStoredValuesExactly) {
    // Walking the whole list means a newly listed cause is checked too, without a change here.
    for (const VersionCause cause : VersionCauses::allCases) {
        EXPECT_EQ(VersionCauses::fromRawValue(rawValue(cause)), cause);
    }
    // Stored values are case-sensitive, and they are separate from the labels checked below.
    EXPECT_EQ(VersionCauses::fromRawValue("Typing"), std::nullopt);
    EXPECT_EQ(label(VersionCause::outside), "Outside Tovu");
    EXPECT_EQ(label(VersionCause::collaborator), "Shared edits");
}

TEST(HistoryVersionTests, MetaCodingWritesByOnlyWhenSetAndRequiresTheRest) {
    VersionMeta meta{"id1", {"p"}, "h", "a/b.md", "dev", 1700000000000, VersionCause::askVault, 12, std::nullopt};
    const nlohmann::json json = meta;
    EXPECT_FALSE(json.contains("by"));
    // The JSON library keeps object keys sorted, so the text can be compared exactly.
    EXPECT_EQ(
        json.dump(),
        R"({"cause":"askVault","device":"dev","hash":"h","id":"id1","parents":["p"],"path":"a/b.md","size":12,"time":1700000000000})");
    EXPECT_EQ(json.get<VersionMeta>(), meta);

    meta.by = "Ana";
    EXPECT_EQ(nlohmann::json(meta).get<VersionMeta>(), meta);

    nlohmann::json withoutParents = json;
    withoutParents.erase("parents");
    EXPECT_THROW(withoutParents.get<VersionMeta>(), nlohmann::json::exception);
    // Found by the fuzzer: numbers that are no 64-bit integers are refused, not converted.
    for (const nlohmann::json& bad :
         {nlohmann::json(1.7e117), nlohmann::json(1.5), nlohmann::json(UINT64_MAX), nlohmann::json("12")}) {
        nlohmann::json withBadTime = json;
        withBadTime["time"] = bad;
        EXPECT_THROW(withBadTime.get<VersionMeta>(), nlohmann::json::exception) << bad;
    }
    nlohmann::json spacedCause = json;
    spacedCause["cause"] = "typing ";
    EXPECT_THROW(spacedCause.get<VersionMeta>(), nlohmann::json::exception);
}

TEST(HistoryVersionTests, TimesRoundHalvesAwayFromZero) {
    // 0.0025 seconds is 2.5 milliseconds and gives 3, where rounding halves to even would give 2.
    EXPECT_EQ(historyMilliseconds(Date::fromUnix(0.0025)), 3);
    EXPECT_EQ(historyMilliseconds(Date::fromUnix(0.0004)), 0);
    EXPECT_EQ(historyDate(1700000000000).unixSeconds(), 1700000000.0);
}

TEST(HistoryVersionTests, ReferencesAndListings) {
    const HistoryVersionRef ref{"0123456789abcdef0123456789abcdef", "v"};
    EXPECT_EQ(nlohmann::json(ref).get<HistoryVersionRef>(), ref);
    // The object lacks the version's part, and a reference needs both.
    EXPECT_THROW(nlohmann::json({{"historyID", "x"}}).get<HistoryVersionRef>(), nlohmann::json::exception);
    EXPECT_EQ(HistoryListing::empty(), (HistoryListing{{}, 0}));
    EXPECT_TRUE(isHistoryIdentifier("0123456789abcdef0123456789abcdef"));
    // The first has the right length and fails for its capitals alone; the last has valid digits
    // but too few of them.
    for (const char* bad : {"0123456789ABCDEF0123456789abcdef", "../../../../../../../../etc/passwd", "", "0123"}) {
        EXPECT_FALSE(isHistoryIdentifier(bad)) << bad;
    }
}

}  // namespace
}  // namespace tovu
