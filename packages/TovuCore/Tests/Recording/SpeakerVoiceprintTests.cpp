/*
 * Checks the arithmetic of voiceprints, the verdicts drawn from their distances, and the JSON form
 * of both prints and recognition records. Prints arise in two ways: make validates and scales to
 * length 1, while decoded keeps stored values as they are, so distance has to cope with odd
 * lengths itself. nearest picks a candidate and verdict judges its distance; they are separate
 * steps, and a caller needs both. Random prints use fixed seeds so that a run can be repeated.
 */
#include "TovuCore/Recording/SpeakerDirectory.h"
#include "TovuCore/Recording/SpeakerVoiceprint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

namespace tovu {
namespace {

using Verdict = SpeakerRecognition::Verdict;

std::vector<float> filled(float value, std::size_t count = 256) { return std::vector<float>(count, value); }

SpeakerVoiceprint randomPrint(std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> values(256);
    for (auto& value : values) value = normal(random);
    return *SpeakerVoiceprint::make(values);
}

// The exact opposite of a unit print lies at distance 2, the far end of the scale, and cancels it
// out when blended half and half.
SpeakerVoiceprint negated(const SpeakerVoiceprint& print) {
    auto values = print.values();
    for (auto& value : values) value = -value;
    return *SpeakerVoiceprint::make(values);
}

TEST(SpeakerVoiceprint, MakingRefusesWrongLengthsNonFiniteValuesAndNoDirection) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto withOne = [](float value) {
        auto values = filled(0.5f);
        values[17] = value;
        return values;
    };
    // The last two rows also cover magnitude: 1e-8 in all places is too short to give a reliable
    // direction, and 1e30 squared is 1e60, beyond the range of a float.
    const std::vector<std::vector<float>> refused{filled(1, 255), filled(1, 257), {},
                                                  filled(0),      withOne(nan),   withOne(inf),
                                                  withOne(-inf),  filled(1e-8f),  filled(1e30f)};
    for (const auto& values : refused) EXPECT_FALSE(SpeakerVoiceprint::make(values)) << values.size();

    const auto print = SpeakerVoiceprint::make(filled(2));
    ASSERT_TRUE(print);
    // The length of 256 twos is sqrt(256 * 4) = 32, and 2 / 32 = 0.0625. These are powers of two,
    // so exact comparison works.
    EXPECT_EQ(print->values(), filled(0.0625f));
}

TEST(SpeakerVoiceprint, DistancesOfSamePrintOppositePrintAndOtherLengths) {
    std::mt19937 random(7);
    const auto print = randomPrint(random);
    EXPECT_NEAR(print.distance(print), 0, 1e-5);
    EXPECT_NEAR(print.distance(negated(print)), 2, 1e-5);

    // Stored prints of another length are never near anything and are never read past.
    for (const std::size_t length : {0u, 1u, 255u, 257u, 1024u}) {
        const auto odd = SpeakerVoiceprint::decoded(filled(0.0625f, length));
        // Infinity, unlike an error or 0, passes through verdict as unknown, so callers need no
        // special case for a damaged print.
        EXPECT_EQ(print.distance(odd), std::numeric_limits<float>::infinity()) << length;
        EXPECT_EQ(odd.distance(print), std::numeric_limits<float>::infinity()) << length;
        EXPECT_EQ(SpeakerRecognition::verdict(odd.distance(print)), Verdict::unknown);
    }
}

TEST(SpeakerVoiceprint, VerdictBoundsAreStrict) {
    const struct {
        float distance;
        Verdict verdict;
    } cases[] = {{0.6499f, Verdict::recognized}, {0.65f, Verdict::uncertain},
                 {0.7499f, Verdict::uncertain},  {0.75f, Verdict::unknown},
                 {-0.3f, Verdict::recognized},   {std::numeric_limits<float>::quiet_NaN(), Verdict::unknown},
                 {2.0f, Verdict::unknown}};
    for (const auto& c : cases) EXPECT_EQ(SpeakerRecognition::verdict(c.distance), c.verdict) << c.distance;
}

TEST(SpeakerVoiceprint, BlendingClampsTheWeightAndFailsWithoutDirection) {
    std::mt19937 random(11);
    const auto a = randomPrint(random);
    const auto b = randomPrint(random);
    // The weight is the share of the argument, so anything at or below 0 leaves a and anything at
    // or above 1 gives b.
    for (const float weight : {-1.0f, 0.0f}) {
        const auto blended = a.averaged(b, weight);
        ASSERT_TRUE(blended);
        EXPECT_NEAR(blended->distance(a), 0, 1e-5);
    }
    for (const float weight : {1.0f, 5.0f}) EXPECT_NEAR(a.averaged(b, weight)->distance(b), 0, 1e-5);
    // A print and its opposite sum to zero, which can't be scaled to length 1. A NaN weight isn't
    // caught by clamping and must fail as well.
    EXPECT_FALSE(a.averaged(negated(a), 0.5f));
    EXPECT_FALSE(a.averaged(b, std::numeric_limits<float>::quiet_NaN()));

    // Half-way lies between the two, renormalised.
    const auto middle = a.averaged(b, 0.5f);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->distance(a), middle->distance(b), 1e-5);
    EXPECT_NEAR(middle->distance(*middle), 0, 1e-5);
}

TEST(SpeakerVoiceprint, NearestIsFirstOnTiesAndHasNoThreshold) {
    std::mt19937 random(3);
    const auto print = randomPrint(random);
    EXPECT_FALSE(SpeakerRecognition::nearest(print, std::map<int, SpeakerVoiceprint>{}));

    const auto far = negated(print);
    // The sole candidate is returned even at distance 2, so a result from nearest doesn't by
    // itself mean a match.
    const auto only = SpeakerRecognition::nearest(print, std::map<int, SpeakerVoiceprint>{{4, far}});
    ASSERT_TRUE(only);
    EXPECT_EQ(only->first, 4);
    EXPECT_NEAR(only->second, 2, 1e-5);

    // The map walks its keys in order, so a comes before b despite being listed second, and an
    // equal distance doesn't replace it.
    const auto tied = SpeakerRecognition::nearest(
        print, std::map<std::string, SpeakerVoiceprint>{{"b", print}, {"a", print}, {"c", far}});
    EXPECT_EQ(tied->first, "a");
}

TEST(SpeakerVoiceprint, JsonKeepsEveryFloatBitForBit) {
    std::mt19937 random(5);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> values;
    // Arbitrary finite floats, subnormals and signed zeros included, of an odd length: decoding
    // keeps what is stored without checking it.
    while (values.size() < 300) {
        const std::uint32_t pattern = bits(random);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        // JSON has no form for NaN or infinity, so those patterns are skipped and drawn again.
        if (std::isfinite(value)) values.push_back(value);
    }
    values.push_back(-0.0f);
    values.push_back(std::numeric_limits<float>::denorm_min());
    values.push_back(0.1f);
    const auto stored = SpeakerVoiceprint::decoded(values);
    const auto text = nlohmann::json(stored).dump();
    const auto back = nlohmann::json::parse(text).get<SpeakerVoiceprint>();
    ASSERT_EQ(back.values().size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Bits are compared because -0.0f == 0.0f is true, which would hide a lost sign.
        std::uint32_t expected, got;
        std::memcpy(&expected, &values[i], 4);
        std::memcpy(&got, &back.values()[i], 4);
        EXPECT_EQ(got, expected) << i;
    }
    // Digits are the shortest that restore the float. Widened to double first, 0.1f would be
    // written as 0.10000000149011612.
    EXPECT_EQ(nlohmann::json(SpeakerVoiceprint::decoded({0.1f, 0.0625f})).dump(), R"({"values":[0.1,0.0625]})");

    for (const char* bad : {R"({})", R"({"values": 3})", R"({"values": [1, "2"]})", R"({"values": [null]})", "[]"}) {
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<SpeakerVoiceprint>(), nlohmann::json::exception) << bad;
    }
}

TEST(SpeakerRecognitionRecord, RejectAndClearMatch) {
    const auto maple = platform::Uuid::random();
    const auto river = platform::Uuid::random();
    SpeakerDirectory::Recognition record;
    EXPECT_TRUE(record.isEmpty());

    // With no match there is no id to reject, and no empty list may be left behind, or isEmpty
    // would turn false.
    record.reject("speaker-1");
    EXPECT_TRUE(record.isEmpty());

    record.matched["speaker-1"] = maple;
    record.reject("speaker-1");
    record.matched["speaker-1"] = river;
    record.reject("speaker-1");
    record.matched["speaker-1"] = maple;
    record.reject("speaker-1");
    // Rejecting moves the matched id into the list. Maple was rejected twice but appears once, in
    // the place of its first rejection.
    EXPECT_EQ(record.rejected.at("speaker-1"), (std::vector{maple, river}));
    EXPECT_FALSE(record.wasRecognized("speaker-1"));
    EXPECT_FALSE(record.isEmpty());

    record.matched["speaker-2"] = river;
    EXPECT_TRUE(record.wasRecognized("speaker-2"));
    // Clearing forgets the match without rejecting it, so the same speaker may be suggested again.
    record.clearMatch("speaker-2");
    EXPECT_FALSE(record.wasRecognized("speaker-2"));
    EXPECT_FALSE(record.rejected.contains("speaker-2"));
}

TEST(SpeakerRecognitionRecord, JsonNeedsBothMapsAndReadsLowerCaseIds) {
    SpeakerDirectory::Recognition record;
    const auto id = *platform::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    record.matched["speaker-1"] = id;
    record.rejected["speaker-2"] = {id};
    // Ids are written in upper case; the parse below accepts lower case and yields an equal
    // record.
    EXPECT_EQ(
        nlohmann::json(record).dump(),
        R"({"matched":{"speaker-1":"0F8FAD5B-D9CB-469F-A165-70867728950E"},"rejected":{"speaker-2":["0F8FAD5B-D9CB-469F-A165-70867728950E"]}})");
    EXPECT_EQ(
        nlohmann::json::parse(
            R"({"matched":{"speaker-1":"0f8fad5b-d9cb-469f-a165-70867728950e"},"rejected":{"speaker-2":["0F8FAD5B-D9CB-469F-A165-70867728950E"]}})")
            .get<SpeakerDirectory::Recognition>(),
        record);
    // In turn: a missing map, the other one missing, an id that doesn't parse, a bare id where a
    // list is needed, and an array instead of an object.
    for (const char* bad : {R"({"matched":{}})", R"({"rejected":{}})", R"({"matched":{"a":"x"},"rejected":{}})",
                            R"({"matched":{},"rejected":{"a":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})", "[]"}) {
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<SpeakerDirectory::Recognition>(), nlohmann::json::exception)
            << bad;
    }
}

}  // namespace
}  // namespace tovu
