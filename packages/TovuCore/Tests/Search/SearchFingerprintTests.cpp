/*
 * Pins down how a note's fingerprint, a modification time with a file size, is compared and how it
 * passes through JSON. Equality is exact on both values, and decoding throws rather than fill in
 * or round a bad one.
 */
#include "TovuCore/Search/SearchFingerprint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

TEST(SearchFingerprint, ComparesExactlyAndDecodesOnlyWholeSizes) {
    EXPECT_NE((SearchFingerprint{10.25, 5}), (SearchFingerprint{10.5, 5}));
    // A size of -1 and an empty file's 0 must stay apart; the indexer's tests get -1 for a path
    // that has no file.
    EXPECT_NE((SearchFingerprint{10, -1}), (SearchFingerprint{10, 0}));

    // The fraction .125 has an exact binary form, so the round trip can be checked with plain
    // equality.
    const SearchFingerprint fingerprint{757382400.125, 2048};
    const nlohmann::json json = fingerprint;
    EXPECT_EQ(json.get<SearchFingerprint>(), fingerprint);
    EXPECT_EQ(nlohmann::json::parse(R"({"modifiedAt": 3, "fileSize": -1})").get<SearchFingerprint>(),
              (SearchFingerprint{3, -1}));
    for (const char* text : {R"({"modifiedAt": 1})", R"({"fileSize": 1})", R"({"modifiedAt": 1, "fileSize": 1.5})",
                             R"({"modifiedAt": "1", "fileSize": 1})"}) {
        EXPECT_THROW(nlohmann::json::parse(text).get<SearchFingerprint>(), nlohmann::json::exception) << text;
    }
}

TEST(SearchFingerprint, WritesModifiedAtFirstAndReadsEitherOrder) {
    // ordered_json keeps insertion order where json sorts its keys, so only this type can show
    // that modifiedAt is written first.
    const nlohmann::ordered_json written = SearchFingerprint{12.5, 7};
    EXPECT_EQ(written.dump(), R"({"modifiedAt":12.5,"fileSize":7})");
    for (const char* text : {R"({"modifiedAt":12.5,"fileSize":7})", R"({"fileSize":7,"modifiedAt":12.5})"}) {
        EXPECT_EQ(nlohmann::ordered_json::parse(text).get<SearchFingerprint>(), (SearchFingerprint{12.5, 7})) << text;
        EXPECT_EQ(nlohmann::json::parse(text).get<SearchFingerprint>(), (SearchFingerprint{12.5, 7})) << text;
    }
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"fileSize":1.5,"modifiedAt":1})").get<SearchFingerprint>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"modifiedAt":1})").get<SearchFingerprint>(),
                 nlohmann::json::exception);
}

}  // namespace
}  // namespace tovu
