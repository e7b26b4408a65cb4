/*
 * Checks that a recording reference survives a trip through JSON as a path and a kind, and that
 * malformed input throws instead of giving a default.
 */
#include "TovuCore/Recording/RecordingReference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovu {
namespace {

TEST(RecordingReference, CodesAsPathAndKindAndRefusesUnknownKinds) {
    const RecordingReference reference{"Recordings/X", RecordingReference::Kind::take};
    const nlohmann::json json = reference;
    EXPECT_EQ(json.dump(), R"({"kind":"take","path":"Recordings/X"})");
    EXPECT_EQ(json.get<RecordingReference>(), reference);

    // The kind is matched with its case, so "Take" is refused; a missing kind and a numeric path
    // fail as well.
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"a","kind":"Take"})").get<RecordingReference>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"a"})").get<RecordingReference>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"path":1,"kind":"take"})").get<RecordingReference>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace tovu
