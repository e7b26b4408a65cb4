/*
 * Pins the constants and the client string of TovuService and checks how TovuServiceErrorBody
 * picks one member out of an error reply. The base address is tested for its shape only, so its
 * host can change without touching these tests. Error replies range from well formed to not JSON
 * at all, and one without the wanted text must give std::nullopt, not an exception.
 */
#include "TovuCore/LLM/TovuService.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovu {
namespace {

TEST(TovuService, baseURLIsAnHttpsAddressEndingInV1AndMadeOnce) {
    const std::string& url = TovuService::baseURL();
    EXPECT_EQ(url.rfind("https://", 0), 0U) << url;
    EXPECT_TRUE(url.ends_with("/v1")) << url;
    // Compares addresses, not contents: both calls must return a reference to the same string
    // object.
    EXPECT_EQ(&TovuService::baseURL(), &url);
}

TEST(TovuService, constantsNameTheAutomaticModelAndTheClientHeader) {
    EXPECT_EQ(TovuService::automaticModel, "auto");
    EXPECT_EQ(TovuService::clientHeader, "X-Tovu-Client");
    // No program set the bundle's information here, so both parts read "0".
    EXPECT_EQ(TovuService::client(), "mac/0 (0)");
    EXPECT_EQ(TovuService::betaModels(), (std::vector<LLMModel>{{"auto", "Tovu"}}));
}

TEST(TovuServiceErrorBody, readsOnlyTextMembersOfTheErrorObject) {
    struct Case {
        const char* body;
        const char* name;
        std::optional<std::string> expected;
    };
    // Empty text is still an answer: "code":"" gives "", while a number, null or an object gives
    // std::nullopt. The member counts only inside the object under "error", and its name is
    // matched by case, so "Code" is not "code".
    const std::vector<Case> cases{
        {R"({"error":{"code":"unknown_device"}})", "code", "unknown_device"},
        {R"({"error":{"code":"unknown_device"}})", "message", std::nullopt},
        {R"({"error":{"code":"x","message":"Slow down."}})", "message", "Slow down."},
        {R"({"error":{"code":""}})", "code", ""},
        {R"({"error":{"Code":"x"}})", "code", std::nullopt},
        {R"({"error":"unknown_device"})", "code", std::nullopt},
        {R"({"code":"unknown_device"})", "code", std::nullopt},
        {R"({"error":{"code":429}})", "code", std::nullopt},
        {R"({"error":{"code":null}})", "code", std::nullopt},
        {R"({"error":{"code":{"a":"b"}}})", "code", std::nullopt},
        {R"({"error":null})", "code", std::nullopt},
        {R"([{"error":{"code":"x"}}])", "code", std::nullopt},
        {R"("code")", "code", std::nullopt},
        {"", "code", std::nullopt},
        {"{not json", "code", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TovuServiceErrorBody::field(c.name, std::string_view(c.body)), c.expected) << c.body << " " << c.name;
    }
}

}  // namespace
}  // namespace tovu
