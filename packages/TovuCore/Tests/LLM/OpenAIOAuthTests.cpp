/*
 * Checks the ChatGPT sign-in flow: the PKCE codes, the authorization URL, form encoding, identity
 * token claims, and the exchange and refresh calls. The text-only parts are compared with fixed
 * strings or with Python's own quoting. The network calls go to a loopback server whose status and
 * body are set before each call and which records the forms it receives. Tokens with recognisable
 * old values are passed to refresh, so a test can tell what was kept from what was learned.
 */
#include "TovuCore/LLM/OpenAIOAuth.h"

#include "LLMTestSupport.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

namespace tovu {
namespace {

using OpenAIOAuth::OAuthError;

// Padding with "=" is refused, and an empty text passes, so callers check the length as well.
bool isBase64url(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(OpenAIOAuth, pkceCodesAndState) {
    // RFC 7636, Appendix B.
    EXPECT_EQ(OpenAIOAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto first = OpenAIOAuth::generatePKCECodes();
    const auto second = OpenAIOAuth::generatePKCECodes();
    // 128 characters is the longest verifier RFC 7636 allows. The challenge is a SHA-256 hash, and
    // its 256 bits at 6 bits per character take 43 characters without padding.
    EXPECT_EQ(first.verifier.size(), 128U);
    EXPECT_EQ(first.challenge.size(), 43U);
    EXPECT_TRUE(isBase64url(first.verifier) && isBase64url(first.challenge));
    // The server recomputes the challenge from the verifier sent later, so the pair must belong
    // together.
    EXPECT_EQ(first.challenge, OpenAIOAuth::challenge(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
    const auto state = OpenAIOAuth::generateState();
    EXPECT_EQ(state.size(), 43U);
    EXPECT_TRUE(isBase64url(state));
}

// No request is made here; the port merely shows up in the text. Fields are sorted by name, and
// the challenge "chal" appears while the verifier "ver" must not, since it is first revealed in
// the code exchange.
TEST(OpenAIOAuth, authorizationURLListsItsFieldsInOrder) {
    const auto endpoints = llmtest::endpointsOn(4000);
    const std::string url = OpenAIOAuth::authorizationURL("st", {"ver", "chal"}, endpoints);
    EXPECT_EQ(url,
              "http://127.0.0.1:4000/oauth/authorize?client_id=app_TESTCLIENTabcdefghijklmnop&code_challenge=chal&"
              "code_challenge_method=S256&codex_cli_simplified_flow=true&id_token_add_organizations=true&"
              "prompt=login&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback&response_type=code&"
              "scope=openid%20email%20profile%20offline_access&state=st");
}

TEST(OpenAIOAuth, formEncodingMatchesPythonQuoteForRandomUnicode) {
    // Pairs come out sorted by name, so "a" precedes "b" although it was given second. A space
    // becomes %20, not "+", and "~" stays as it is.
    EXPECT_EQ(OpenAIOAuth::formURLEncode({{"b", "x y&z~"}, {"a", "1"}}), "a=1&b=x%20y%26z~");
    // Letters outside ASCII are encoded too.
    EXPECT_EQ(OpenAIOAuth::formURLEncode({{"k", "\u00e9"}}), "k=%C3%A9");

    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> samples;
    // Mixes characters that stay as they are, reserved ones, a newline, and letters that take two,
    // three and four bytes in UTF-8.
    const std::vector<char32_t> pool = {U'a',      U'Z',      U'0',          U'-',      U'.', U'_', U'~',
                                        U' ',      U'&',      U'=',          U'+',      U'/', U'%', U'\u00e9',
                                        U'\u00df', U'\u4e2d', U'\U0001F600', U'\u2019', U'\n'};
    for (int sample = 0; sample < 50; ++sample) {
        std::u32string text;
        for (int i = 0; i < 12; ++i) text += pool[random() % pool.size()];
        std::string utf8;
        for (char32_t c : text) {
            // Encodes one code point as UTF-8, with the lead byte giving the length and each later
            // byte carrying 6 bits. U+00E9 becomes C3 A9, U+4E2D becomes E4 B8 AD and U+1F600
            // becomes F0 9F 98 80. Surrogates are not handled, and the pool holds none.
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else if (c < 0x800) {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | (c >> 18));
                utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        samples.push_back(utf8);
    }
    testing::TemporaryDirectory dir;
    std::string lines;
    // JSON escapes the newline from the pool, so each sample stays on one line and the two outputs
    // can be compared line by line.
    for (const auto& s : samples) lines += nlohmann::json(s).dump() + "\n";
    testing::writeFile(dir / "samples.jsonl", lines);
    // The line break inside the script is needed, because Python does not accept a for statement
    // after a semicolon. Passing safe replaces its default of "/", so the slash is escaped as
    // well.
    const auto python = testing::runCommand(
        "python3 -c 'import json,sys,urllib.parse\nfor l in open(sys.argv[1]): "
        "print(urllib.parse.quote(json.loads(l), safe=\"-._~\"))' " +
        (dir / "samples.jsonl").string());
    ASSERT_TRUE(python.succeeded);
    std::string ours;
    // Drops the leading "k=" and leaves the encoded value alone, which is what Python prints.
    for (const auto& s : samples) ours += OpenAIOAuth::formURLEncode({{"k", s}}).substr(2) + "\n";
    EXPECT_EQ(ours, python.output);
}

TEST(OpenAIOAuth, identityTokenClaims) {
    const auto endpoints = llmtest::endpointsOn(4000);
    // Account and plan sit in a nested object under this URL-shaped key, while the e-mail address
    // is a top-level claim.
    const std::string space = "https://" + endpoints.publicAPIHost() + "/auth";
    const std::string header = platform::base64urlEncode(std::string("{}"));
    struct Case {
        std::string token;
        std::optional<OpenAIOAuth::IDTokenClaims> claims;  // none: malformedIDToken
    };
    // Two levels of trouble are kept apart. A claim of the wrong type, such as a numeric e-mail
    // address, merely reads as empty. A token without exactly three segments, or whose payload is
    // not base64url or not a JSON object, is refused as a whole.
    const std::vector<Case> cases = {
        {llmtest::jwt(
             {{"email", "me@example.com"}, {space, {{"chatgpt_account_id", "acct"}, {"chatgpt_plan_type", "plus"}}}}),
         OpenAIOAuth::IDTokenClaims{"me@example.com", "acct", "plus"}},
        {llmtest::jwt({{"email", 42}, {space, "not an object"}}), OpenAIOAuth::IDTokenClaims{}},
        {llmtest::jwt({{space, {{"chatgpt_account_id", 5}}}}), OpenAIOAuth::IDTokenClaims{}},
        {header + "." + platform::base64urlEncode(std::string("{\"email\":\"x\"}")), std::nullopt},
        {header + ".e30.a.b", std::nullopt},
        {header + ".@@@.sig", std::nullopt},
        {header + "." + platform::base64urlEncode(std::string("[1]")) + ".sig", std::nullopt},
        {header + "." + platform::base64urlEncode(std::string("{")) + ".sig", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Stays empty if reading throws, so a good token that is refused fails the comparison
        // below, and a bad one must also throw the right error.
        std::optional<OpenAIOAuth::IDTokenClaims> read;
        try {
            read = OpenAIOAuth::IDTokenClaims::read(c.token, endpoints);
        } catch (const OAuthError& error) {
            EXPECT_EQ(error, OAuthError::malformedIDToken());
        }
        EXPECT_EQ(read, c.claims);
    }
}

// A token endpoint that answers what the test sets and records the forms it got.
class OAuthTokenEndpoint {
public:
    // The handler keeps a pointer to this object, so the endpoint has to stay where it was built
    // while the server runs. The route is registered before the server starts. Status and body are
    // read anew for each request, which lets a test change the answer between calls.
    OAuthTokenEndpoint() {
        server.routes().Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            forms.push_back(request.body);
            contentTypes.push_back(request.get_header_value("Content-Type"));
            response.status = status;
            response.set_content(body, "application/json");
        });
        server.start();
    }
    testing::LoopbackServer server;
    std::mutex mutex;
    int status = 200;
    std::string body;
    // Raw request bodies in order of arrival, so back() is the latest call.
    std::vector<std::string> forms;
    std::vector<std::string> contentTypes;
};

// Each text differs from what the endpoint answers, so a kept value cannot be mistaken for a
// learned one.
ChatGPTTokens previousTokens(const std::string& idToken) {
    return {"old-access",         "old-refresh",      idToken, "old-acct", "old@example.com", "pro",
            Date::fromUnix(1000), Date::fromUnix(900)};
}

TEST(OpenAIOAuth, exchangeAndRefreshAgainstATokenEndpoint) {
    OAuthTokenEndpoint endpoint;
    const auto endpoints = llmtest::endpointsOn(endpoint.server.port());
    const auto session = llmtest::loopbackSession();
    const std::string space = "https://" + endpoints.publicAPIHost() + "/auth";
    const std::string newID = llmtest::jwt({{"email", "new@example.com"}, {space, {{"chatgpt_account_id", "acct2"}}}});

    // A code exchange whose answer has no identity token.
    endpoint.body = R"({"access_token":"A1","expires_in":120})";
    // Taken before the call, so the expiry can be bracketed: at least 120 seconds after this
    // moment and at most 120 after the moment the call has returned.
    const Date before = Date::now();
    auto tokens =
        OpenAIOAuth::exchange("the code", {"verifier", "challenge"}, OpenAIOAuth::redirectURI(), *session, endpoints);
    EXPECT_EQ(tokens.accessToken, "A1");
    EXPECT_EQ(tokens.refreshToken, "");
    EXPECT_EQ(tokens.idToken, "");
    // The joined text is empty only if all three fields are.
    EXPECT_EQ(tokens.accountID + tokens.email + tokens.planType, "");
    EXPECT_GE(tokens.expiresAt.secondsSince(before), 120);
    EXPECT_LE(tokens.expiresAt.secondsSince(Date::now()), 120);
    // The verifier is sent here and the challenge is not.
    EXPECT_EQ(endpoint.forms.back(),
              "client_id=app_TESTCLIENTabcdefghijklmnop&code=the%20code&code_verifier=verifier&"
              "grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
    EXPECT_EQ(endpoint.contentTypes.back(), "application/x-www-form-urlencoded");

    // A refresh answered with only an access token keeps what the old tokens knew.
    endpoint.body = R"({"access_token":"A2"})";
    tokens = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
    EXPECT_EQ(tokens.accessToken, "A2");
    EXPECT_EQ(tokens.refreshToken, "old-refresh");
    EXPECT_EQ(tokens.accountID, "old-acct");
    EXPECT_EQ(tokens.planType, "pro");
    // Without expires_in the lifetime falls back to one hour, counted from the refresh itself. The
    // tolerance allows for rounding when the dates are subtracted.
    EXPECT_NEAR(tokens.expiresAt.secondsSince(tokens.lastRefresh), 3600, 0.001);
    EXPECT_EQ(endpoint.forms.back(),
              "client_id=app_TESTCLIENTabcdefghijklmnop&grant_type=refresh_token&refresh_token=old-refresh&"
              "scope=openid%20profile%20email");

    // A new identity token without a plan type empties the plan type.
    endpoint.body = nlohmann::json{{"access_token", "A3"}, {"id_token", newID}, {"refresh_token", "R3"}}.dump();
    // A readable identity token replaces e-mail, account and plan together. Merging them field by
    // field would leave the old "pro" beside the new account "acct2".
    tokens = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
    EXPECT_EQ(tokens.email, "new@example.com");
    EXPECT_EQ(tokens.accountID, "acct2");
    EXPECT_EQ(tokens.planType, "");
    EXPECT_EQ(tokens.refreshToken, "R3");

    // An unreadable identity token never fails the refresh.
    endpoint.body = R"({"access_token":"A4","id_token":"a.b"})";
    // "a.b" has two segments and cannot be read. The text is stored all the same, while the e-mail
    // address stays that of the old tokens.
    tokens = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
    EXPECT_EQ(tokens.idToken, "a.b");
    EXPECT_EQ(tokens.email, "old@example.com");

    // Lifetimes past a year, or below zero, are clamped.
    endpoint.body = R"({"access_token":"A5","expires_in":99999999999999})";
    tokens = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
    // 365 days is 31,536,000 seconds, far below the lifetime the answer claims.
    EXPECT_LE(tokens.expiresAt.secondsSince(tokens.lastRefresh), 365.0 * 24 * 3600);
    endpoint.body = R"({"access_token":"A6","expires_in":-50})";
    tokens = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
    // -50 is raised to 0, so the tokens expire at the very moment they were refreshed.
    EXPECT_EQ(tokens.expiresAt, tokens.lastRefresh);

    // An answer with status 200 but no access token is an LLMError, not one of the OAuth errors.
    endpoint.body = R"({"refresh_token":"R"})";
    EXPECT_THROW(OpenAIOAuth::refresh(previousTokens(""), *session, endpoints), LLMError);
}

// Identity tokens the endpoint hands out in both grants: a readable one names the account, a
// malformed one (two or four segments, a payload that is not base64url) is kept but read as
// nothing, and a numeric e-mail address counts as none.
TEST(OpenAIOAuth, craftedIdentityTokensOfTheTokenEndpoint) {
    OAuthTokenEndpoint endpoint;
    const auto endpoints = llmtest::endpointsOn(endpoint.server.port());
    const auto session = llmtest::loopbackSession();
    const std::string space = "https://" + endpoints.publicAPIHost() + "/auth";
    const std::string header = platform::base64urlEncode(std::string("{}"));
    // These claims would be readable in a well-formed token, so the cases below that fail do so
    // because of the shape around them.
    const std::string payload = platform::base64urlEncode(
        nlohmann::json{{"email", "jwt@example.com"}, {space, {{"chatgpt_account_id", "acct9"}}}}.dump());
    // Both texts have the form "email account plan", so two lone spaces mean that nothing was
    // learned.
    struct Case {
        std::string idToken;
        std::string exchanged;  // e-mail, account and plan the exchange learns
        std::string refreshed;  // the same after a refresh of previousTokens
    };
    // A malformed token teaches the exchange nothing and leaves a refresh with the old account.
    // The last one is well formed, so its empty e-mail address and plan replace the old ones too,
    // giving " acct9 " in both columns.
    const std::vector<Case> cases = {
        {llmtest::jwt(
             {{"email", "jwt@example.com"}, {space, {{"chatgpt_account_id", "acct9"}, {"chatgpt_plan_type", "team"}}}}),
         "jwt@example.com acct9 team", "jwt@example.com acct9 team"},
        {header + "." + payload, "  ", "old@example.com old-acct pro"},
        {header + "." + payload + ".sig.extra", "  ", "old@example.com old-acct pro"},
        {header + ".!!" + payload + ".sig", "  ", "old@example.com old-acct pro"},
        {llmtest::jwt({{"email", 42}, {space, {{"chatgpt_account_id", "acct9"}}}}), " acct9 ", " acct9 "},
    };
    const auto learned = [](const ChatGPTTokens& tokens) {
        return tokens.email + " " + tokens.accountID + " " + tokens.planType;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idToken);
        // One answer serves both grants, which shows that they differ in what they fall back on
        // and not in how they read the token.
        endpoint.body = nlohmann::json{{"access_token", "A"}, {"refresh_token", "R"}, {"id_token", c.idToken}}.dump();
        const auto exchanged = OpenAIOAuth::exchange("c", {"v", "c"}, OpenAIOAuth::redirectURI(), *session, endpoints);
        EXPECT_EQ(learned(exchanged), c.exchanged);
        EXPECT_EQ(exchanged.idToken, c.idToken);
        const auto refreshed = OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
        EXPECT_EQ(learned(refreshed), c.refreshed);
        EXPECT_EQ(refreshed.idToken, c.idToken);
        EXPECT_EQ(refreshed.accessToken, "A");
    }
}

TEST(OpenAIOAuth, refusalsOfTheTokenEndpoint) {
    OAuthTokenEndpoint endpoint;
    const auto endpoints = llmtest::endpointsOn(endpoint.server.port());
    const auto session = llmtest::loopbackSession();
    const std::string longBody(2000, 'x');
    struct Case {
        int status;
        std::string body;
        bool isRefresh;
        OAuthError error;
        std::string sentence;
    };
    // A status other than 200 fails, even 201. A refused exchange reports the status and at most
    // 600 characters of the body, so 2000 become 600. A refused refresh quotes the body if there
    // is one, as with "token reused", and otherwise the status, as in "HTTP 400".
    const std::vector<Case> cases = {
        // An unexpected success is refused without repeating its body: it may hold the tokens.
        {201, R"({"access_token":"A"})", false, OAuthError::tokenExchangeFailed(201, ""),
         "Could not complete ChatGPT sign-in (HTTP 201). "},
        {201, R"({"access_token":"A"})", true, OAuthError::refreshRejected("HTTP 201"),
         "The ChatGPT session could not be renewed: HTTP 201. Sign in again."},
        {400, longBody, false, OAuthError::tokenExchangeFailed(400, longBody),
         "Could not complete ChatGPT sign-in (HTTP 400). " + std::string(600, 'x')},
        {400, "", true, OAuthError::refreshRejected("HTTP 400"),
         "The ChatGPT session could not be renewed: HTTP 400. Sign in again."},
        {401, "token reused", true, OAuthError::refreshRejected("token reused"),
         "The ChatGPT session could not be renewed: token reused. Sign in again."},
    };
    for (const Case& c : cases) {
        endpoint.status = c.status;
        endpoint.body = c.body;
        try {
            if (c.isRefresh) {
                OpenAIOAuth::refresh(previousTokens(""), *session, endpoints);
            } else {
                OpenAIOAuth::exchange("c", {"v", "c"}, OpenAIOAuth::redirectURI(), *session, endpoints);
            }
            // Reached when the call did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.status;
        } catch (const OAuthError& error) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(error.what(), c.sentence);
        }
    }
}

}  // namespace
}  // namespace tovu
