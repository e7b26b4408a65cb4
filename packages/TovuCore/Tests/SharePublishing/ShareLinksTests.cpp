/*
 * Follows shared notes through creating, viewing, importing, updating, replacing and stopping,
 * with a fake service on the other end. Vault A publishes and keeps the share records; vault B
 * imports from the link. After a step the tests compare the places that must agree: what the
 * service holds, the records saved in the vault and, for some steps, the log. Failure tests also
 * count requests, to show whether the service was reached and what was revoked. The last test
 * covers static helpers and needs neither vault nor service.
 */
#include "FakeShareService.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/SharePublishing/ShareImport.h"
#include "TovuCore/SharePublishing/ShareLinks.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Kind = SharePackage::LeftOut::Kind;

// A genuine JPEG of one flat color: 40 by 30 pixels at four bytes each, 4,800 bytes all set to
// 180.
std::string jpegBytes() {
    platform::DecodedPicture picture{{40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 180)}, false};
    return *platform::PictureCodec::jpeg(picture, 90);
}

// An empty result means that run finished without an error. Exceptions of another type are not
// caught here and fail the test.
std::optional<ShareError> shareFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ShareError& error) {
        return error;
    }
    return std::nullopt;
}

class ShareLinksTest : public ::testing::Test {
protected:
    ShareLinksTest() {
        fs::create_directories(vaultA / "Attachments");
        fs::create_directories(vaultB);
        // Vault B gets no picture, so one found there later must have come through the import.
        testing::writeFile(vaultA / "Attachments/photo.jpeg", jpegBytes());
    }
    static std::shared_ptr<const platform::URLSession> loopbackSession() {
        platform::URLSessionConfiguration configuration;
        return std::shared_ptr<const platform::URLSession>(TovuNetwork::session(configuration).release());
    }
    // Built anew for each call, so what one call leaves for the next has to be in the vault's
    // files or on the service.
    ShareLinks links() const {
        return ShareLinks(ShareClient(session, *platform::URL::parse(service.baseURL()), tokens));
    }
    // Unlike links, this is given no token source: importing needs just the link.
    ShareImport importer() const { return ShareImport(session, *platform::URL::parse(service.baseURL())); }
    int requests(const std::string& method) const {
        // Kept in a local so that begin and end below belong to the same list.
        const auto seen = service.seen();
        return static_cast<int>(
            std::count_if(seen.begin(), seen.end(), [&](const auto& s) { return s.method == method; }));
    }

    testing::TemporaryDirectory directory;
    fs::path vaultA = directory / "A";
    fs::path vaultB = directory / "B";
    std::shared_ptr<const platform::URLSession> session = loopbackSession();
    std::shared_ptr<testing::FakeTokenSource> tokens = std::make_shared<testing::FakeTokenSource>();
    testing::FakeShareService service;
    // Each part meets a different rule of publishing: front matter and the private comment are
    // cut, the picture is sent along and renamed, and the embedded note is left out but its embed
    // stays in the text.
    const std::string note = "---\ntags: x\n---\n# Trip\n![[photo.jpeg]]\n![[Plans.md]]\n%% private %%\n";
};

TEST_F(ShareLinksTest, PublishImportUpdateAndStop) {
    // The log is shared by the whole process; reading from this moment on leaves out what earlier
    // tests wrote.
    const Date since = Date::now();
    // No title is given, so the file name supplies it: Trips/Trip.md is shared as "Trip".
    const auto shared = links().share(note, "Trips/Trip.md", vaultA, true, true, std::nullopt, {});
    EXPECT_EQ(shared.leftOut, (std::vector<SharePackage::LeftOut>{{"Plans.md", Kind::note}}));
    EXPECT_FALSE(shared.record.updatedAt);
    EXPECT_EQ(ShareRecords::load(vaultA).shares, (std::vector{shared.record}));
    EXPECT_EQ(service.share(shared.record.id)->title, "Trip");
    // Manifest, note and one picture; the embedded note Plans.md adds no object.
    EXPECT_EQ(service.share(shared.record.id)->objects.size(), 3u);
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "Shared a note: 1 pictures, 1 left out");
    EXPECT_EQ(links().record("Trips/Trip.md", vaultA), shared.record);

    // A browser viewer of the web link, written apart from this code, reads the same text and picture.
    {
        const std::string source = testing::sourceRoot().string();
        testing::TemporaryDirectory job;
        testing::writeFile(job / "job.json", nlohmann::json{{"host", std::string(ShareSite::host())},
                                                            {"base", service.baseURL()},
                                                            {"link", shared.record.link()->absoluteString()}}
                                                 .dump());
        const auto viewed = testing::runCommand("node '" + source +
                                                "/packages/TovuCore/Tests/SharePublishing/share-seal-judge.js' view '" +
                                                job.path().string() + "'");
        // Stops here if the command failed, since its output could then not be parsed.
        ASSERT_TRUE(viewed.succeeded);
        const auto view = nlohmann::json::parse(viewed.output);
        EXPECT_EQ(view["note"], "# Trip\n![[photo.jpg]]\n![[Plans.md]]\n");
        ASSERT_EQ(view["pictures"].size(), 1u);
        EXPECT_EQ(view["pictures"][0]["path"], "Attachments/photo.jpg");
        EXPECT_EQ(view["pictures"][0]["type"], "image/jpeg");
        // The service holds the picture sealed, so it is opened here with the record's key and its
        // object number 2. The hash then compares the plain bytes with what the viewer decrypted.
        const std::string sealedPicture = service.share(shared.record.id)->objects.at(2);
        const auto key = platform::Base64URL::decode(shared.record.key);
        ShareSeal::Key keyBytes;
        std::copy(key->begin(), key->end(), keyBytes.begin());
        const auto picture = ShareSeal::open(
            std::span(reinterpret_cast<const std::uint8_t*>(sealedPicture.data()), sealedPicture.size()), 2, keyBytes);
        EXPECT_EQ(view["pictures"][0]["sha256"], platform::sha256Hex(picture));
    }

    // Another vault opens the web link: the same text, its embeds naming that vault's files.
    const auto link = ShareLink::parse(*shared.record.link());
    // Asserted because the link is dereferenced below.
    ASSERT_TRUE(link);
    NoteStore notesB(vaultB);
    const auto added = importer().add(*link, notesB);
    EXPECT_EQ(added, (ShareImport::Added{"Trip.md", 1}));
    EXPECT_EQ(testing::readFile(vaultB / "Trip.md"), "# Trip\n![[photo.jpg]]\n![[Plans.md]]\n");
    EXPECT_TRUE(testing::readFile(vaultB / "Attachments/photo.jpg").starts_with("\xff\xd8\xff"));
    EXPECT_EQ(importer().add(*link, notesB).notePath, "Trip 2.md");

    // Again: same id and key, the service's new expiry, adding to a vault allowed.
    auto record = shared.record;
    // Set to false on purpose, to show that update turns it on again whatever the record passed in
    // says.
    record.allowAddToTovu = false;
    // Has to be set before the update, whose answer carries the new expiry into the record.
    service.expiresAt = "2028-02-02T00:00:00.000Z";
    const auto again = links().update(record, note + "More.\n", vaultA, false, "Renamed", {});
    EXPECT_EQ(again.record.id, shared.record.id);
    EXPECT_EQ(again.record.key, shared.record.key);
    EXPECT_EQ(again.record.createdAt, shared.record.createdAt);
    EXPECT_EQ(again.record.expiresAt, *platform::parseIso8601("2028-02-02T00:00:00.000Z"));
    EXPECT_TRUE(again.record.updatedAt);
    EXPECT_TRUE(again.record.allowAddToTovu);
    EXPECT_FALSE(again.record.allowDownload);
    EXPECT_EQ(ShareRecords::load(vaultA).record("Trips/Trip.md"), again.record);
    EXPECT_EQ(service.share(shared.record.id)->title, "Renamed");
    // The same link now gives the updated text with "More.", so this third import differs from the
    // second, made before the update.
    EXPECT_NE(testing::readFile(vaultB / "Trip 2.md"),
              testing::readFile(vaultB / (importer().add(*link, notesB).notePath)));

    links().stopSharing(again.record, vaultA);
    EXPECT_FALSE(ShareRecords::load(vaultA).record("Trips/Trip.md"));
    // EXPECT_THROW checks just the type, so the inner handler checks the code and then throws the
    // same failure on.
    EXPECT_THROW(
        {
            try {
                importer().add(*link, notesB);
            } catch (const ShareImport::Failure& failure) {
                EXPECT_EQ(failure.code(), ShareImport::FailureCase::gone);
                throw;
            }
        },
        ShareImport::Failure);
    // Stopping what the service no longer holds leaves the record.
    ShareRecords({again.record}).save(vaultA);
    // The record was put back by hand after the share was stopped, so the service no longer knows
    // its id.
    EXPECT_EQ(shareFailure([&] { links().stopSharing(again.record, vaultA); }), ShareError(ShareError::Case::gone));
    EXPECT_TRUE(ShareRecords::load(vaultA).record("Trips/Trip.md"));
}

TEST_F(ShareLinksTest, ANewLinkReplacesTheOldOneAndRevokesIt) {
    const auto first = links().share(note, "Trip.md", vaultA, true, true, "T", {});
    // Same note path as before, which is what makes this a replacement.
    const auto second = links().share(note, "Trip.md", vaultA, true, true, "T", {});
    EXPECT_NE(first.record.id, second.record.id);
    EXPECT_NE(first.record.key, second.record.key);
    // The vault keeps one record for the path: the new one takes the old one's place.
    EXPECT_EQ(ShareRecords::load(vaultA).shares, (std::vector{second.record}));
    EXPECT_FALSE(service.share(first.record.id));

    // A replaced link the service refuses to revoke is logged, and the share still succeeds.
    const Date since = Date::now();
    auto revokeFails = second.record;
    ShareRecords({revokeFails}).save(vaultA);
    service.reset();  // the service forgot the share: its revoke fails
    const auto third = links().share(note, "Trip.md", vaultA, true, true, "T", {});
    EXPECT_EQ(ShareRecords::load(vaultA).shares, (std::vector{third.record}));
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    // Searches all entries because the successful share may log its own message in the same span.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& e) {
        return e.message.starts_with("Could not revoke a replaced share link: ");
    }));
    // A failed revoke may be logged, but not together with the secret that would revoke the link.
    for (const auto& entry : log) EXPECT_EQ(entry.message.find(second.record.revokeSecret), std::string::npos);
}

TEST_F(ShareLinksTest, ASaveThatFailsAfterCreateRevokesTheNewShare) {
    const auto first = links().share(note, "Trip.md", vaultA, true, true, "T", {});
    // A file where the state folder goes makes the save fail.
    fs::remove_all(vaultA / ".tovu");
    testing::writeFile(vaultA / ".tovu", "not a folder");
    EXPECT_ANY_THROW(links().share(note, "Trip.md", vaultA, true, true, "T", {}));
    // The share was already created when saving failed, so it must be taken back: nobody would
    // hold a record to stop it with.
    EXPECT_EQ(requests("DELETE"), 1);
    EXPECT_TRUE(service.share(first.record.id));  // the old link is untouched
    EXPECT_EQ(testing::readFile(vaultA / ".tovu"), "not a folder");
    const auto seen = service.seen();
    EXPECT_EQ(seen.back().method, "DELETE");
    // Together with the single DELETE above, this shows that the request was for the new share and
    // not for the first.
    EXPECT_NE(seen.back().path, "/v1/shares/" + first.record.id);
}

TEST_F(ShareLinksTest, DamagedRecordsAndExpiredOnes) {
    auto record = links().share(note, "Trip.md", vaultA, true, true, "T", {}).record;
    // Compared again after the damaged records, to show that they are refused without a single
    // request.
    const int before = service.requestCount();
    auto damaged = record;
    damaged.revokeSecret[5] = ' ';
    // Status 0 belongs to an error raised locally, with no answer from the service behind it.
    const ShareError expected = ShareError::server(0, "This link\u2019s record is damaged.");
    EXPECT_EQ(shareFailure([&] { links().update(damaged, note, vaultA, true, std::nullopt, {}); }), expected);
    EXPECT_EQ(shareFailure([&] { links().stopSharing(damaged, vaultA); }), expected);
    // Starts again from the intact record, so that the key is now the sole damage.
    damaged = record;
    damaged.key = "short";
    EXPECT_EQ(shareFailure([&] { links().update(damaged, note, vaultA, true, std::nullopt, {}); }), expected);
    EXPECT_EQ(service.requestCount(), before);

    // A record that lapses now is pruned by the lookup; nothing lapsed writes nothing.
    const auto written = fs::last_write_time(vaultA / ".tovu/shares.json");
    EXPECT_TRUE(links().record("Trip.md", vaultA));
    EXPECT_EQ(fs::last_write_time(vaultA / ".tovu/shares.json"), written);
    // By the time the lookup runs this moment has been reached, so the record counts as lapsed
    // without any waiting.
    record.expiresAt = Date::now();
    ShareRecords({record}).save(vaultA);
    EXPECT_FALSE(links().record("Trip.md", vaultA));
    // Loaded from disk again: the lookup has saved the pruned list, not just hidden the record.
    EXPECT_TRUE(ShareRecords::load(vaultA).shares.empty());
}

TEST(ShareLinksStatics, TitlesVaultRootsAndPlannedLeftOut) {
    // Just the last extension is cut, so a dot inside the name survives.
    EXPECT_EQ(ShareLinks::title("Trips/Plan.final.md"), "Plan.final");
    EXPECT_EQ(ShareLinks::title("Plan.md"), "Plan");
    // The root is found by going up one level for each part of the relative path: three from
    // /v/a/b/c.md, one from /v/c.md.
    const NoteFile deep("/v/a/b/c.md", "a/b/c.md", Date::now());
    EXPECT_EQ(ShareLinks::vaultRoot(deep), fs::path("/v"));
    EXPECT_EQ(ShareLinks::vaultRoot(NoteFile("/v/c.md", "c.md", Date::now())), fs::path("/v"));

    // Repeats count once: a.pdf is reported a single time although one embed names a folder, and
    // the second p0.png takes no further place.
    std::string text = "![[a.pdf]] ![[x/a.pdf]] ![[p0.png]] ![[p0.png]]\n";
    for (int n = 1; n < 25; ++n) text += "![[p" + std::to_string(n) + ".png]]\n";
    // Embeds inside a code fence or a %% block are not reported as left out, and neither is a web
    // address.
    text += "```\n![[fenced.pdf]]\n```\n%%\n![[hidden.zip]]\n%%\n![w](https://x/y.pdf)\n";
    std::vector<SharePackage::LeftOut> expected{{"a.pdf", Kind::pdf}};
    // The text names 25 different pictures, p0 to p24. The first 20 fit, so p20 to p24 are left
    // out, listed after the PDF in the order of the text.
    for (int n = 20; n < 25; ++n) expected.push_back({"p" + std::to_string(n) + ".png", Kind::picture});
    EXPECT_EQ(SharePackage::plannedLeftOut(text), expected);
}

}  // namespace
}  // namespace tovu
