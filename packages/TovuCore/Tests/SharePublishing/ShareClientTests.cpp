/*
 * Runs ShareClient over real HTTP on the loopback address against FakeShareService, with
 * FakeTokenSource supplying account tokens. The fixture holds the session, the token source, the
 * service and a set of objects, and each test makes clients from them, scripts answers or token
 * failures, and then reads back what the service recorded. One test starts a Node process instead,
 * to have the multipart form read by other code. The last test needs no server: it passes statuses
 * and bodies straight to ShareClient::check.
 */
#include "FakeShareService.h"

#include "TovuCore/Account/TovuAccountError.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/SharePublishing/ShareClient.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace tovu {
namespace {

using ErrorCase = ShareError::Case;

// Serves as a secret, or as a revoke hash in tests where no one has to know the secret behind it.
ShareClient::Digest randomDigest() {
    ShareClient::Digest digest;
    platform::fillRandom(digest);
    return digest;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// GoogleTest finds PrintTo through the namespace of its argument, so it stands in tovu itself and
// not in the unnamed namespace. Failed comparisons then show the case, status and message.
void PrintTo(const ShareError& error, std::ostream* out) {
    *out << "ShareError(" << static_cast<int>(error.errorCase()) << ", " << error.status() << ", \"" << error.message()
         << "\")";
}

namespace {

// Gives the ShareError that was thrown, or nothing if the call succeeded. Comparing the result
// with an expected error therefore fails in both ways, on a wrong error and on none. Exceptions of
// other types pass through and fail the test.
template <typename Run>
std::optional<ShareError> shareFailure(Run&& run) {
    try {
        run();
    } catch (const ShareError& error) {
        return error;
    }
    return std::nullopt;
}

class ShareClientTest : public ::testing::Test {
protected:
    // Passing a null source stands for an app without any account.
    ShareClient client(std::shared_ptr<TovuServiceTokenSource> source) const {
        return ShareClient(session, *platform::URL::parse(service.baseURL()), std::move(source));
    }
    ShareClient client() const { return client(tokens); }

    static std::shared_ptr<const platform::URLSession> loopbackSession() {
        platform::URLSessionConfiguration configuration;
        // The session arrives with a sole owner; release() hands it over to the shared pointer,
        // which makes it const for all clients.
        return std::shared_ptr<const platform::URLSession>(TovuNetwork::session(configuration).release());
    }

    std::shared_ptr<const platform::URLSession> session = loopbackSession();
    std::shared_ptr<testing::FakeTokenSource> tokens = std::make_shared<testing::FakeTokenSource>();
    testing::FakeShareService service;
    // The length 9 is spelled out because the text holds a zero byte, at which a plain literal
    // would end. The line break followed by two dashes looks like the start of a multipart
    // boundary, so the form must carry it without ending the part there.
    ShareClient::Objects objects{bytes("manifest"), bytes("note"), bytes(std::string("pic\0\r\n--x", 9))};
};

TEST_F(ShareClientTest, CreatesAShareWhoseFormNodeReadsPartByPart) {
    const auto secret = randomDigest();
    // The service is sent only the hash of the secret; the secret itself stays with the caller for
    // later updates and the revocation.
    const auto created = client().create(objects, platform::sha256(std::span<const std::uint8_t>(secret)), "Trip");
    EXPECT_EQ(created.id.size(), 22u);
    EXPECT_EQ(created.expiresAt, *platform::parseIso8601("2027-01-02T03:04:05.678Z"));
    const auto share = service.share(created.id);
    ASSERT_TRUE(share);
    // Hashing the secret as the service will do it later must give the stored value, or no update
    // or revocation could succeed.
    EXPECT_EQ(share->revokeHash, testing::FakeShareService::hashOf(platform::Base64URL::encode(secret)));
    EXPECT_EQ(share->title, "Trip");
    EXPECT_EQ(share->objects,
              (std::map<int, std::string>{{0, "manifest"}, {1, "note"}, {2, std::string("pic\0\r\n--x", 9)}}));

    const auto seen = service.seen().back();
    EXPECT_EQ(seen.headers.at("Authorization"), "Bearer token-1");
    // The secret does not go out when a share is created, not even next to the account token.
    EXPECT_FALSE(seen.headers.contains("X-Tovu-Revoke-Secret"));
    const std::string type = seen.headers.at("Content-Type");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=tovu-")) << type;
    const std::string boundary = type.substr(type.find('=') + 1);
    // Five characters for "tovu-" and 36 after it.
    EXPECT_EQ(boundary.size(), 5u + 36);
    EXPECT_EQ(boundary.substr(5).find_first_of("abcdef"), std::string::npos);
}

// A browser's form reader is the judge of the multipart body: a Node server reads each request
// with Response.formData() and lists the parts it found, in order.
TEST_F(ShareClientTest, NodeReadsTheFormPartByPart) {
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "server.js", R"(
const fs = require("fs");
const http = require("http");
const server = http.createServer(async (request, response) => {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  const form = await new Response(Buffer.concat(chunks), {headers: {"content-type": request.headers["content-type"]}}).formData();
  const parts = [];
  for (const [name, value] of form) {
    parts.push(typeof value === "string" ? name + " text:" + value
      : name + " file:" + value.name + ":" + value.type + ":" + Buffer.from(await value.arrayBuffer()).toString("hex"));
  }
  fs.writeFileSync(process.argv[2], parts.join("\n"));
  response.writeHead(201, {"content-type": "application/json"});
  response.end(JSON.stringify({id: "A".repeat(22), expiresAt: "2027-01-02T03:04:05.678Z"}));
  server.close();
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
)");
    // Node puts its own path and that of the script in argv[0] and argv[1], so the output path
    // arrives as argv[2].
    const std::string command = "node '" + (folder / "server.js").string() + "' '" + (folder / "parts").string() + "'";
    FILE* node = ::popen(command.c_str(), "r");
    ASSERT_NE(node, nullptr);
    char line[32] = {};
    // Waits until the script prints its port. It does so only once it is listening, so the client
    // cannot connect too early, and port 0 lets the system pick a free one.
    ASSERT_NE(std::fgets(line, sizeof line, node), nullptr);
    // The line from fgets still ends in a line feed; strcspn gives the length before it, so
    // "8123\n" becomes "8123" in the address.
    const ShareClient judged(
        session, *platform::URL::parse("http://127.0.0.1:" + std::string(line, std::strcspn(line, "\n")) + "/v1"),
        tokens);
    const auto created = judged.create(objects, randomDigest(), "Trip ✓");
    // Waits for the script to end. It closes its server after one request, and it wrote the parts
    // file before it answered, so the file is complete here.
    EXPECT_EQ(::pclose(node), 0);
    EXPECT_EQ(created.id, std::string(22, 'A'));
    const std::string parts = testing::readFile(folder / "parts");
    EXPECT_TRUE(parts.starts_with("revokeHash text:")) << parts;
    // The hash is random, so only the name of the first part was checked and its line is cut off
    // here. The contents are shown in hex: in the last one 00 is the zero byte, 0d0a the line
    // break and 2d2d the two dashes, so all nine bytes came through.
    EXPECT_EQ(parts.substr(parts.find('\n') + 1),
              "title text:Trip ✓\n"
              "object file:0:application/octet-stream:6d616e6966657374\n"
              "object file:1:application/octet-stream:6e6f7465\n"
              "object file:2:application/octet-stream:706963000d0a2d2d78");
}

TEST_F(ShareClientTest, CreateTriesOneForcedRefreshAfterSignedOut) {
    const auto hash = randomDigest();
    // No source, or one that cannot give a token: nothing is sent.
    EXPECT_EQ(shareFailure([&] { client(nullptr).create(objects, hash, "t"); }), ShareError(ErrorCase::signedOut));
    tokens->supported = false;
    EXPECT_EQ(shareFailure([&] { client().create(objects, hash, "t"); }), ShareError(ErrorCase::signedOut));
    // Both attempts failed before any request reached the service.
    EXPECT_EQ(service.requestCount(), 0);
    tokens->supported = true;

    // The service says signed out: one more try with a fresh token.
    service.queue({401, R"({"error":{"code":"signed_out","message":"Sign in"}})"});
    EXPECT_NO_THROW(client().create(objects, hash, std::nullopt));
    // The first token is asked for without force, the second with it. The forced refresh moves the
    // source on, which is why the last request carries token-2.
    EXPECT_EQ(tokens->asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(service.seen().back().headers.at("Authorization"), "Bearer token-2");
    // No title means no title part in the form, not an empty one.
    EXPECT_EQ(service.seen().back().body.find("name=\"title\""), std::string::npos);

    // Another 401 fails at once.
    tokens->asked.clear();
    // The status is the same, but the code is not "signed_out", so there is no refresh: one token
    // asked for, and the message of the service passed on.
    service.queue({401, R"({"error":{"code":"expired","message":"Nope"}})"});
    EXPECT_EQ(shareFailure([&] { client().create(objects, hash, ""); }), ShareError::server(401, "Nope"));
    EXPECT_EQ(tokens->asked.size(), 1u);

    // The source's own "nobody is signed in" errors mean signed out; its other errors pass on.
    tokens->failure = [](bool) { throw TovuAccountError(TovuAccountError::Case::signedOut); };
    EXPECT_EQ(shareFailure([&] { client().create(objects, hash, ""); }), ShareError(ErrorCase::signedOut));
    tokens->failure = [](bool) { throw LLMError::notSignedIn(); };
    EXPECT_EQ(shareFailure([&] { client().create(objects, hash, ""); }), ShareError(ErrorCase::signedOut));
    tokens->failure = [](bool) { throw TovuAccountError(TovuAccountError::Case::offline); };
    tokens->asked.clear();
    EXPECT_THROW(client().create(objects, hash, ""), TovuAccountError);
    // A failure of the source is not answered with a forced refresh; it was asked once.
    EXPECT_EQ(tokens->asked.size(), 1u);
}

TEST_F(ShareClientTest, UpdateUsesTheAccountWhileItCanAndTheSecretOtherwise) {
    const auto secret = randomDigest();
    const std::string secretText = platform::Base64URL::encode(secret);
    const auto id = client().create(objects, platform::sha256(std::span<const std::uint8_t>(secret)), "t").id;

    // Changed after the share was created, so the date returned below must come from the answer to
    // the update.
    service.expiresAt = "2027-05-05T00:00:00.001Z";
    EXPECT_EQ(client().update(id, secret, {bytes("new")}, "t2"), *platform::parseIso8601("2027-05-05T00:00:00.001Z"));
    auto seen = service.seen().back();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.path, "/v1/shares/" + id);
    // While an account is there, its token is the bearer and the secret travels in its own header.
    // The service asks for both.
    EXPECT_EQ(seen.headers.at("Authorization"), "Bearer token-1");
    EXPECT_EQ(seen.headers.at("X-Tovu-Revoke-Secret"), secretText);
    EXPECT_EQ(seen.body.find("revokeHash"), std::string::npos);
    // The three objects from the creation are gone; an update replaces the whole set.
    EXPECT_EQ(service.share(id)->objects, (std::map<int, std::string>{{0, "new"}}));

    // Without an account the secret becomes the bearer and the separate header is left out.
    client(nullptr).update(id, secret, objects, std::nullopt);
    seen = service.seen().back();
    EXPECT_EQ(seen.headers.at("Authorization"), "Bearer " + secretText);
    EXPECT_FALSE(seen.headers.contains("X-Tovu-Revoke-Secret"));
    EXPECT_EQ(service.share(id)->updates, 2);

    // Still signed out after a forced refresh while the source says it can sign in: no fall-back.
    tokens->asked.clear();
    // One answer for each of the two tries, so neither reaches the stored share and its update
    // count stays at 2.
    service.queue({401, R"({"error":{"code":"signed_out"}})"});
    service.queue({401, R"({"error":{"code":"signed_out"}})"});
    EXPECT_EQ(shareFailure([&] { client().update(id, secret, objects, std::nullopt); }),
              ShareError(ErrorCase::signedOut));
    EXPECT_EQ(tokens->asked, (std::vector<bool>{false, true}));

    // Once the account is gone midway, the secret updates the share.
    tokens->afterToken = [&] { tokens->supported = false; };
    service.queue({401, R"({"error":{"code":"signed_out"}})"});
    EXPECT_NO_THROW(client().update(id, secret, objects, std::nullopt));
    EXPECT_EQ(service.seen().back().headers.at("Authorization"), "Bearer " + secretText);
    // Only the request with the secret reached the share, which takes the count from 2 to 3.
    EXPECT_EQ(service.share(id)->updates, 3);
}

TEST_F(ShareClientTest, RevokeUsesTheSecretAndWantsNoContent) {
    const auto secret = randomDigest();
    const auto id = client().create(objects, platform::sha256(std::span<const std::uint8_t>(secret)), "t").id;
    // A scripted answer does not touch the share, so it still exists for the steps below. The
    // client must treat 200 as a failure here although it is a success status, because it expects
    // 204.
    service.queue({200, "{}"});
    EXPECT_EQ(shareFailure([&] { client().revoke(id, secret); }), ShareError::server(200, ""));
    // Another secret hashes to another value, the service refuses with 403 "not_link_owner", and
    // the share stays.
    EXPECT_EQ(shareFailure([&] { client().revoke(id, randomDigest()); }), ShareError(ErrorCase::notOwner));
    // Revoking must work without an account, since the secret alone is the proof.
    tokens->supported = false;
    client().revoke(id, secret);
    EXPECT_EQ(service.seen().back().headers.at("Authorization"), "Bearer " + platform::Base64URL::encode(secret));
    EXPECT_FALSE(service.share(id));
    // The share has been erased, so a second revocation gets 404 "not_shared", which becomes gone.
    EXPECT_EQ(shareFailure([&] { client().revoke(id, secret); }), ShareError(ErrorCase::gone));
}

TEST_F(ShareClientTest, UnreadableAnswersAndTransportFailures) {
    const auto hash = randomDigest();
    // The same form of date as before but without the milliseconds, which the client does not
    // accept. The error keeps the status 201, although the service has already made the share.
    service.expiresAt = "2027-01-02T03:04:05Z";
    EXPECT_EQ(shareFailure([&] { client().create(objects, hash, "t"); }),
              ShareError::server(201, "The service answered with an unreadable date."));
    // The status is the expected one, so the body is parsed, and the parser's own error comes out
    // instead of a ShareError.
    service.queue({201, "not json"});
    EXPECT_THROW(client().create(objects, hash, "t"), platform::JsonError);
    // Valid JSON in which the id is a number and not a string; that is an error too, not a
    // conversion.
    service.queue({201, R"({"id":5,"expiresAt":"2027-01-02T03:04:05.000Z"})"});
    EXPECT_THROW(client().create(objects, hash, "t"), platform::JsonError);

    // Nothing listens on the address: the session's own error.
    std::string address;
    {
        // Started only to obtain a port, then destroyed at the end of the block, so the address is
        // well formed but nothing answers there.
        testing::LoopbackServer closed;
        closed.start();
        address = closed.url("/v1");
    }
    const ShareClient nowhere(session, *platform::URL::parse(address), tokens);
    EXPECT_THROW(nowhere.revoke("AAAAAAAAAAAAAAAAAAAAAA", hash), platform::URLError);
}

TEST(ShareClientCheck, StatusesAndCodesBecomeTheirErrors) {
    const auto body = [](const char* code) {
        return std::string(R"({"error":{"code":")") + code + R"(","message":"From the service."}})";
    };
    // Taken from ShareSite, so the expected sentences follow the host if it changes.
    const std::string host(ShareSite::host());
    struct Case_ {
        int status;
        std::string body;
        ShareError error;
        std::string sentence;
    };
    // For 413 the status alone decides. For 429 it does too, unless the code is
    // "share_limit_reached". 401, 403, 404 and 503 need the exact code, so "SHARING_PAUSED" in
    // capitals is just a server error. Such an error shows the message of the service, or a
    // general sentence if the body holds none in its error object.
    const Case_ cases[] = {
        {401, body("signed_out"), ShareError(ErrorCase::signedOut), "Sign in to Tovu to share this note."},
        {401, body("other"), ShareError::server(401, "From the service."), "From the service."},
        {403, body("not_link_owner"), ShareError(ErrorCase::notOwner), "This link belongs to another account."},
        {403, "", ShareError::server(403, ""), host + " couldn\u2019t make the link. Try again."},
        {404, body("not_shared"), ShareError(ErrorCase::gone),
         "This link no longer works, so it can\u2019t be updated. Make a new link instead."},
        {404, "", ShareError::server(404, ""), host + " couldn\u2019t make the link. Try again."},
        {413, body("anything"), ShareError(ErrorCase::tooLarge), "This note is larger than a shared link can hold."},
        {413, "", ShareError(ErrorCase::tooLarge), "This note is larger than a shared link can hold."},
        {429, "", ShareError(ErrorCase::rateLimited), "Too many links at once. Try again in a minute."},
        {429, body("slow_down"), ShareError(ErrorCase::rateLimited), "Too many links at once. Try again in a minute."},
        {429, body("share_limit_reached"), ShareError(ErrorCase::dailyLimit),
         "You\u2019ve made as many links as you can today. Try again tomorrow."},
        {503, body("sharing_paused"), ShareError(ErrorCase::paused),
         "Sharing is paused for today. Try again tomorrow."},
        {503, body("SHARING_PAUSED"), ShareError::server(503, "From the service."), "From the service."},
        {500, "<html>oops</html>", ShareError::server(500, ""), host + " couldn\u2019t make the link. Try again."},
        {500, R"({"message":"not inside error"})", ShareError::server(500, ""),
         host + " couldn\u2019t make the link. Try again."},
        {200, body("x"), ShareError::server(200, "From the service."), "From the service."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // The last argument is the status that counts as success. With 201 wanted, even a 200 is
        // an error, as the last row shows.
        const auto error = ShareClient::check(c.status, c.body, 201);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(error->errorDescription(), c.sentence);
    }
    // The expected status gives no error, and a body that is not JSON does not matter.
    EXPECT_FALSE(ShareClient::check(201, "anything", 201));
    // Equality takes in both status and message; without that the comparisons in the loop would
    // pass on wrong details.
    EXPECT_NE(ShareError::server(500, "a"), ShareError::server(501, "a"));
    EXPECT_NE(ShareError::server(500, "a"), ShareError::server(500, "b"));
}

}  // namespace
}  // namespace tovu
