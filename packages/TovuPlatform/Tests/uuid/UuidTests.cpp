/*
 * Checks a 16-byte identifier value: made from a SHA-256 digest of text, made at random, or parsed
 * from its hyphenated form. Parsing takes either letter case, while writing gives upper case, and
 * the JSON conversions follow the same text form. The value also has to work as a key in ordered
 * and hashed sets.
 */
#include "TovuPlatform/uuid/Uuid.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <unordered_set>

namespace tovu::platform {
namespace {

// In the worked example byte 6 changes from 97 to 87 and byte 8 from D3 to 93 (1101 0011 to 1001
// 0011); the other bytes are copied from the digest.
TEST(Uuid, IdentityFromTextMatchesTheWorkedExample) {
    // The digest of this path begins e65caf450a6397efd340f5ccebbc6a78; the version nibble becomes
    // 8 and the variant bits 10.
    EXPECT_EQ(Uuid::fromSHA256("/Users/example/Notes").uuidString(), "E65CAF45-0A63-87EF-9340-F5CCEBBC6A78");
    // No normalisation or case folding happens before hashing.
    EXPECT_NE(Uuid::fromSHA256("Caf\u00E9.md"), Uuid::fromSHA256("Cafe\u0301.md"));
    EXPECT_NE(Uuid::fromSHA256("a.md"), Uuid::fromSHA256("A.md"));
    EXPECT_EQ(Uuid::fromSHA256("a.md"), Uuid::fromSHA256("a.md"));
}

TEST(Uuid, RandomIsVersion4AndUnique) {
    std::set<Uuid> seen;
    for (int round = 0; round < 100; ++round) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        // The top two bits of byte 8 must be 10, which reads as 2 after the shift.
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        seen.insert(uuid);
    }
    // The set drops equal values, so a size of 100 means no repeat.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("e65caf45-0a63-87ef-9340-f5ccebbc6a78");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E65CAF45-0A63-87EF-9340-F5CCEBBC6A78");
    EXPECT_EQ(Uuid::parse("E65CAF45-0a63-87EF-9340-F5CCEBBC6A78"), lower);
    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");

    // Covers wrong lengths, missing, misplaced or replaced hyphens, braces, a leading space and
    // non-hex characters at both ends. The last text is split in two because the 8 would otherwise
    // be read as part of the \xFF escape.
    for (const char* text : {"", "E65CAF45-0A63-87EF-9340-F5CCEBBC6A7", "E65CAF45-0A63-87EF-9340-F5CCEBBC6A788",
                             "E65CAF450A6387EF9340F5CCEBBC6A78", "{E65CAF45-0A63-87EF-9340-F5CCEBBC6A78}",
                             "E65CAF45-0A63-87EF-9340_F5CCEBBC6A78", "E65CAF4-50A63-87EF-9340-F5CCEBBC6A78",
                             "G65CAF45-0A63-87EF-9340-F5CCEBBC6A78", " E65CAF45-0A63-87EF-9340-F5CCEBBC6A7",
                             "E65CAF45-0A63-87EF-9340-F5CCEBBC6A7G",
                             "E65CAF45-0A63-87EF-9340-F5CCEBBC6A\xFF"
                             "8"}) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuid, CodesAsUpperCaseJsonText) {
    const Uuid uuid = *Uuid::parse("e65caf45-0a63-87ef-9340-f5ccebbc6a78");
    const nlohmann::json json = {{"id", uuid}};
    EXPECT_EQ(json.dump(), R"({"id":"E65CAF45-0A63-87EF-9340-F5CCEBBC6A78"})");
    EXPECT_EQ(nlohmann::json::parse(R"("e65caf45-0a63-87ef-9340-f5ccebbc6a78")").get<Uuid>(), uuid);
    EXPECT_EQ(nlohmann::ordered_json(uuid).get<Uuid>(), uuid);
    // Malformed text and a non-string value raise the same exception type, so one handler catches
    // both.
    EXPECT_THROW(nlohmann::json("not a uuid").get<Uuid>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json(42).get<Uuid>(), nlohmann::json::type_error);

    std::unordered_set<Uuid> set = {uuid, uuid, Uuid()};
    // The repeated value collapses into one entry, leaving it and the all-zero default.
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tovu::platform
