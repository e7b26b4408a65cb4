/*
 * Checks how stored OpenAI credentials are read back: the decoding of saved bytes into a bundle,
 * the in-memory store's load and clear, and the switch that enables signing in with ChatGPT.
 * Decoding accepts two shapes, a bundle object and an older object holding one credential marked
 * by "kind", and gives no value for anything else.
 */
#include "TovuCore/LLM/CredentialStore.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// The text must be a valid URL, as the result of parse is dereferenced unchecked.
platform::URL storeURL(const char* text) { return *platform::URL::parse(text); }

TEST(CredentialStore, decodesBundlesAndOlderSingleCredentials) {
    // Kept apart from the cases because it is pasted into a larger object below; the two raw
    // strings join into one JSON object.
    const std::string tokens =
        R"({"accessToken":"a","refreshToken":"r","idToken":"i","accountID":"c","email":"e","planType":"p",)"
        R"("expiresAt":10,"lastRefresh":5})";
    const ChatGPTTokens decoded{"a", "r", "i", "c", "e", "p", Date::fromReferenceDate(10), Date::fromReferenceDate(5)};
    struct Case {
        std::string bytes;
        std::optional<OpenAICredentialBundle> bundle;
    };
    // A blank key counts as no credential in a bundle, but is kept as it is when "kind" is
    // "apiKey". An unknown kind is passed over and the object is read as a bundle, whereas "tovu"
    // is a known kind that has no place in a bundle and so gives nothing.
    const std::vector<Case> cases = {
        {"{}", std::nullopt},
        {"not json", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"apiKey":"  "})", std::nullopt},
        {R"({"apiKey":"sk"})", OpenAICredentialBundle{std::nullopt, "sk", std::nullopt}},
        {R"({"kind":"apiKey","apiKey":"sk"})", OpenAICredentialBundle{std::nullopt, "sk", std::nullopt}},
        {R"({"kind":"customHost","baseURL":"http://nas/v1"})",
         OpenAICredentialBundle{std::nullopt, std::nullopt, storeURL("http://nas/v1")}},
        {R"({"kind":"chatGPT","tokens":)" + tokens + "}", OpenAICredentialBundle{decoded, std::nullopt, std::nullopt}},
        {R"({"kind":"tovu","token":"t"})", std::nullopt},
        // A "kind" that is no credential, in an object that is a bundle.
        {R"({"kind":"other","apiKey":"sk"})", OpenAICredentialBundle{std::nullopt, "sk", std::nullopt}},
        // An older credential whose key is blank is still what was stored.
        {R"({"kind":"apiKey","apiKey":" "})", OpenAICredentialBundle{std::nullopt, " ", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(CredentialStore::decodeBundle(c.bytes), c.bundle) << c.bytes;
}

TEST(InMemoryCredentialStore, keepsACopyUntilCleared) {
    const ChatGPTTokens tokens{"a", "r", "i", "c", "e", "p", Date::fromUnix(1), Date::fromUnix(0)};
    auto store = InMemoryCredentialStore::withCredential(OpenAICredential::chatGPT(tokens));
    EXPECT_EQ(store.load(), (OpenAICredentialBundle{tokens, std::nullopt, std::nullopt}));
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    // Clearing a store that is already empty must do no harm.
    store.clear();
    // A bundle has no field for this credential, so the store starts out empty, just as if none
    // had been given.
    EXPECT_EQ(InMemoryCredentialStore::withCredential(OpenAICredential::tovu("t")).load(), std::nullopt);
    EXPECT_EQ(InMemoryCredentialStore::withCredential(std::nullopt).load(), std::nullopt);
}

TEST(ChatGPTSignIn, isEnabledReadsTheSwitch) {
    // The defaults live in a temporary folder, so the switch starts unset, which must read as off.
    testing::TemporaryDirectory dir;
    platform::UserDefaults defaults(dir.path(), "test.domain");
    EXPECT_FALSE(ChatGPTSignIn::isEnabled(defaults));
    defaults.set(ChatGPTSignIn::enabledKey, true);
    EXPECT_TRUE(ChatGPTSignIn::isEnabled(defaults));
}

}  // namespace
}  // namespace tovu
