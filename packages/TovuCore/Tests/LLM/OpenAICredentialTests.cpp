/*
 * Pins how stored OpenAI credentials are derived, described, written to JSON and read back. Tables
 * of cases run through a loop that builds or parses a value and compares it with the expected one,
 * and a refused text is expected to leave an empty optional. The last test hands the written JSON
 * to Python, so a second reader checks the stored layout. Dates are stored as seconds counted from
 * the start of 2001, which is why 978307200 turns up wherever they meet Unix times.
 */
#include "TovuCore/LLM/OpenAICredential.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tovu {
namespace {

// The fractions .25 and .5 are exact in binary, so the dates still compare equal after a trip
// through JSON. Leaving out email and plan gives the bare "ChatGPT" description.
ChatGPTTokens credentialTokens(std::string email = "", std::string plan = "") {
    return ChatGPTTokens{"access",
                         "refresh",
                         "id",
                         "acct",
                         std::move(email),
                         std::move(plan),
                         Date::fromReferenceDate(800000000.25),
                         Date::fromReferenceDate(799990000.5)};
}

// The text must parse as a URL, because the result is dereferenced without a check.
platform::URL credentialURL(const char* text) { return *platform::URL::parse(text); }

TEST(OpenAICredentialBundle, derivedValues) {
    struct Case {
        OpenAICredentialBundle bundle;
        std::optional<OpenAICredential> apiCredential;
        bool hasAPIKey, hasFallback, isEmpty;
        std::string description;
    };
    // A key made of blanks counts as no key, while a base URL is enough for a credential even
    // without one. When both are set the result is a custom host that carries the trimmed key. A
    // fallback needs ChatGPT tokens beside a usable key or host. Plan names are recased word by
    // word: "pro team" becomes "Pro Team" and "PLUS" becomes "Plus".
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, false, true, ""},
        {{std::nullopt, " \n ", std::nullopt}, std::nullopt, false, false, true, ""},
        {{std::nullopt, "  sk-1\n", std::nullopt},
         OpenAICredential::apiKey("sk-1"),
         true,
         false,
         false,
         "OpenAI API key"},
        {{std::nullopt, std::nullopt, credentialURL("http://nas:11434/v1")},
         OpenAICredential::customHost(std::nullopt, credentialURL("http://nas:11434/v1")),
         true,
         false,
         false,
         "nas:11434"},
        {{std::nullopt, " k ", credentialURL("http://nas/v1")},
         OpenAICredential::customHost("k", credentialURL("http://nas/v1")),
         true,
         false,
         false,
         "nas"},
        {{credentialTokens(), std::nullopt, std::nullopt}, std::nullopt, false, false, false, "ChatGPT"},
        {{credentialTokens("me@example.com", "pro team"), "sk", std::nullopt},
         OpenAICredential::apiKey("sk"),
         true,
         true,
         false,
         "me@example.com \u00b7 ChatGPT Pro Team \u00b7 API key fallback"},
        {{credentialTokens("", "PLUS"), std::nullopt, credentialURL("https://models.example.com/v1")},
         OpenAICredential::customHost(std::nullopt, credentialURL("https://models.example.com/v1")),
         true,
         true,
         false,
         "ChatGPT Plus \u00b7 API key fallback"},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the encoded bundle tells which one failed.
        SCOPED_TRACE(c.bundle.encoded());
        EXPECT_EQ(c.bundle.apiCredential(), c.apiCredential);
        EXPECT_EQ(c.bundle.hasAPIKey(), c.hasAPIKey);
        EXPECT_EQ(c.bundle.hasFallbackAPIKey(), c.hasFallback);
        EXPECT_EQ(c.bundle.isEmpty(), c.isEmpty);
        EXPECT_EQ(c.bundle.accountDescription(), c.description);
    }
    // Surrounding blanks are used trimmed but kept in what is stored and compared.
    EXPECT_NE((OpenAICredentialBundle{std::nullopt, " sk", std::nullopt}),
              (OpenAICredentialBundle{std::nullopt, "sk", std::nullopt}));
    // The blank key is still written out, although the same bundle counts as empty in the table
    // above.
    EXPECT_EQ(nlohmann::json::parse(OpenAICredentialBundle{std::nullopt, " \n ", std::nullopt}.encoded())["apiKey"],
              " \n ");
}

TEST(OpenAICredential, kindsAndDescriptions) {
    struct Case {
        OpenAICredential credential;
        std::string kind, description;
    };
    // A custom host is described by host and port, without scheme or path, and its key does not
    // show in the description.
    const std::vector<Case> cases = {
        {OpenAICredential::chatGPT(credentialTokens("me@example.com", "plus")), "chatgpt",
         "me@example.com \u00b7 ChatGPT Plus"},
        {OpenAICredential::apiKey("sk"), "apikey", "OpenAI API key"},
        {OpenAICredential::customHost("k", credentialURL("http://nas:8080/v1")), "customhost", "nas:8080"},
        {OpenAICredential::tovu("t"), "tovu", "Tovu beta"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.credential.kindDescription(), c.kind);
        EXPECT_EQ(c.credential.accountDescription(), c.description);
        // Each kind has to survive its own JSON form, so a field added to toJson needs its
        // counterpart in fromJson.
        EXPECT_EQ(OpenAICredential::fromJson(c.credential.toJson()), c.credential);
    }
}

// The limit is inclusive: a token with 60 seconds left already counts as expired, one with 61 does
// not, and one that ran out 5 seconds ago does.
TEST(ChatGPTTokens, expiryCountsTheLeeway) {
    const Date now = Date::fromUnix(1'800'000'000);
    ChatGPTTokens t = credentialTokens();
    t.expiresAt = now.addingSeconds(60);
    EXPECT_TRUE(t.isExpired(now, ChatGPTTokens::refreshLeeway));
    t.expiresAt = now.addingSeconds(61);
    EXPECT_FALSE(t.isExpired(now, ChatGPTTokens::refreshLeeway));
    t.expiresAt = now.addingSeconds(-5);
    EXPECT_TRUE(t.isExpired(now, ChatGPTTokens::refreshLeeway));
}

TEST(OpenAICredentialBundle, readsStoredForms) {
    // The numbers count from 2001, so 0 reads as Unix 978307200 and 1.5 as 978307201.5. Keep
    // lastRefresh as the final field, because a case below cuts the text just before it.
    const std::string fullTokens =
        R"({"accessToken":"a","refreshToken":"r","idToken":"i","accountID":"c","email":"e","planType":"p",)"
        R"("expiresAt":0,"lastRefresh":1.5})";
    const ChatGPTTokens expected{"a", "r", "i", "c", "e", "p", Date::fromUnix(978307200), Date::fromUnix(978307201.5)};
    struct Case {
        std::string json;
        std::optional<OpenAICredentialBundle> bundle;  // none: unreadable
    };
    // Null means the same as a missing field, and unknown fields are ignored. Token objects are
    // strict by contrast: a missing field or a date given as a string makes the whole bundle
    // unreadable. In the shortened case the first added brace closes the tokens and the second
    // closes the bundle.
    const std::vector<Case> cases = {
        {"{}", OpenAICredentialBundle{}},
        {R"({"chatGPT":null,"apiKey":null,"apiBaseURL":null})", OpenAICredentialBundle{}},
        {R"({"apiKey":"sk","unknown":[1,2]})", OpenAICredentialBundle{std::nullopt, "sk", std::nullopt}},
        {R"({"chatGPT":)" + fullTokens + "}", OpenAICredentialBundle{expected, std::nullopt, std::nullopt}},
        {R"({"apiBaseURL":"http://nas/v1"})",
         OpenAICredentialBundle{std::nullopt, std::nullopt, credentialURL("http://nas/v1")}},
        {R"({"chatGPT":{"accessToken":"a"}})", std::nullopt},
        {R"({"chatGPT":)" + fullTokens.substr(0, fullTokens.find(",\"lastRefresh\"")) + "}}", std::nullopt},
        {R"({"chatGPT":{"accessToken":"a","refreshToken":"r","idToken":"i","accountID":"c","email":"e",)"
         R"("planType":"p","expiresAt":"0","lastRefresh":0}})",
         std::nullopt},
        {R"({"apiKey":5})", std::nullopt},
        {R"({"apiBaseURL":"not a url"})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Stays empty when decoding throws, which is what the unreadable cases expect. An
        // exception of another type is not caught here and fails the test.
        std::optional<OpenAICredentialBundle> read;
        try {
            read = OpenAICredentialBundle::fromJson(nlohmann::json::parse(c.json));
        } catch (const CredentialDecodingError&) {
        }
        EXPECT_EQ(read, c.bundle);
    }
    // Absent fields are left out rather than written as null.
    EXPECT_EQ(OpenAICredentialBundle{}.encoded(), "{}");
}

TEST(OpenAICredential, readsLegacyKindForms) {
    struct Case {
        std::string json;
        std::optional<OpenAICredential> credential;  // none: unreadable
    };
    // The kind decides which fields are read, so an apiKey credential ignores even a baseURL that
    // is no URL. A custom host may lack a key, but an apiKey kind may not, and a missing or
    // unknown kind is refused.
    const std::vector<Case> cases = {
        {R"({"kind":"apiKey","apiKey":"sk","baseURL":"ignored"})", OpenAICredential::apiKey("sk")},
        {R"({"kind":"customHost","baseURL":"http://nas/v1"})",
         OpenAICredential::customHost(std::nullopt, credentialURL("http://nas/v1"))},
        {R"({"kind":"customHost","apiKey":"k","baseURL":"http://nas/v1"})",
         OpenAICredential::customHost("k", credentialURL("http://nas/v1"))},
        {R"({"kind":"tovu","token":"t"})", OpenAICredential::tovu("t")},
        {R"({"kind":"apiKey"})", std::nullopt},
        {R"({"kind":"chatGPT"})", std::nullopt},
        {R"({"kind":"other","apiKey":"sk"})", std::nullopt},
        {R"({"apiKey":"sk"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::optional<OpenAICredential> read;
        try {
            read = OpenAICredential::fromJson(nlohmann::json::parse(c.json));
        } catch (const CredentialDecodingError&) {
        }
        EXPECT_EQ(read, c.credential);
    }
    // A bundle has no place for this kind of token, so the conversion gives nothing instead of an
    // empty bundle.
    EXPECT_EQ(OpenAICredential::tovu("t").asBundle(), std::nullopt);
    EXPECT_EQ(OpenAICredential::customHost(std::nullopt, credentialURL("http://nas/v1")).asBundle(),
              (OpenAICredentialBundle{std::nullopt, std::nullopt, credentialURL("http://nas/v1")}));
}

TEST(OpenAICredentialBundle, pythonReadsWhatWeStoreWithDatesFrom2001) {
    testing::TemporaryDirectory dir;
    const OpenAICredentialBundle bundle{credentialTokens("me@example.com", "plus"), " sk ",
                                        credentialURL("http://nas:1/v1")};
    const auto path = dir.path() / "bundle.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << bundle.encoded();
    // Python adds the 2001 offset itself: 800000000.25 + 978307200 gives 1778307200.25. It also
    // strips the key, since blanks are stored as given, and counts the token fields, so adding or
    // dropping one changes the final 8.
    const auto result = testing::runCommand(
        "python3 -c 'import json,sys; b=json.load(open(sys.argv[1])); t=b[\"chatGPT\"]; "
        "print(repr(t[\"expiresAt\"] + 978307200), b[\"apiKey\"].strip(), b[\"apiBaseURL\"], len(t))' " +
        path.string());
    ASSERT_TRUE(result.succeeded);
    EXPECT_EQ(result.output, "1778307200.25 sk http://nas:1/v1 8\n");
    EXPECT_EQ(OpenAICredentialBundle::fromJson(nlohmann::json::parse(bundle.encoded())), bundle);
}

}  // namespace
}  // namespace tovu
