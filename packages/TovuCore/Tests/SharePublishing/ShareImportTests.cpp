/*
 * Imports shares from a fake service into a temporary vault and checks what lands on disk or how
 * the import fails. The fixture seals a manifest as object 0, the note as object 1 and pictures
 * from object 2 on, then puts them on the service under one id. Its import helper folds result and
 * exceptions into one Outcome, so a table of cases can compare them directly. Tests about names
 * and embed rewriting skip the service and hand text and pictures straight to ShareImport::write.
 * The table loops empty the vault and reset the service before each case, so no case sees the
 * files or answers of the one before.
 */
#include "../NoteStore/IndexedTexts.h"
#include "FakeShareService.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/SharePublishing/ShareImport.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <variant>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Failure = ShareImport::FailureCase;

// Just the leading signature is genuine; what follows is no decodable image. The imports below
// still accept these bytes and store them unchanged, so a picture is judged by how it begins, not
// by decoding it.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "png pixels";
const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "jpeg pixels";
// The same id is used to put the share and to build the request paths of the overridden answers,
// so the two stay in step.
const std::string shareId = "TripTripTripTripTrip01";

// The object number is part of the seal: bytes sealed as 2 do not open when served as object 1,
// which a failure case below relies on. Each call draws a new nonce, so sealing equal text twice
// gives different bytes.
std::string sealed(const std::string& plain, int object, const ShareSeal::Key& key) {
    const auto bytes = ShareSeal::seal(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()),
                                       static_cast<std::uint64_t>(object), key, platform::AesGcm::newNonce());
    return {bytes.begin(), bytes.end()};
}

// The permission is json rather than bool so that a case can pass false, null or a discarded
// value.
json manifest(json files, json allow = true) {
    json object{{"format", 1},
                {"note", "Travel/Trip.md"},
                {"files", std::move(files)},
                {"remoteImages", json::array()},
                {"allowDownload", true}};
    // A discarded value stands for "leave the key out", which is a different manifest from one
    // with the key set to null.
    if (!allow.is_discarded()) object["allowAddToTovu"] = allow;
    return object;
}

// The number 1 has to match the slot where publish puts the note's text.
json noteEntry() { return {{"object", 1}, {"path", "Travel/Trip.md"}, {"type", "text/markdown"}}; }

// What an import gave: the result, one of its own failures, a share error's status, or another error.
using Outcome = std::variant<ShareImport::Added, Failure, int, std::string>;

class ShareImportTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the vault path is already set when its
    // folder is made.
    ShareImportTest() { fs::create_directories(vault); }

    // Publishes the manifest, the note and the pictures (objects 2 and up) as one share.
    void publish(const json& manifestObject, const std::string& note, const std::vector<std::string>& pictures = {},
                 std::optional<int> objectCount = std::nullopt) {
        // Each object is stored under the number it was sealed with; a mismatch would make the
        // whole share unreadable.
        std::map<int, std::string> objects{{0, sealed(manifestObject.dump(), 0, key)}, {1, sealed(note, 1, key)}};
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            // Pictures follow the manifest and the note, so pictures[0] becomes object 2 and
            // pictures[1] object 3. A manifest entry must use the same numbers.
            objects[static_cast<int>(n) + 2] = sealed(pictures[n], static_cast<int>(n) + 2, key);
        }
        // Passing a count makes the service state a number of objects that differs from what it
        // holds; without one the choice is left to the service.
        service.put(shareId, std::move(objects), objectCount);
    }

    // Without a key text the share's real key is used. Handlers are tried in order, so the
    // import's own failures and share errors are taken before the general handler, which keeps
    // just the message. The store is opened anew on each call, so a second import learns of
    // earlier files from the disk alone.
    Outcome import(std::optional<std::string> keyText = std::nullopt) const {
        const ShareImport importer(session, *platform::URL::parse(service.baseURL()));
        try {
            NoteStore notes(vault);
            return importer.add({shareId, keyText.value_or(platform::Base64URL::encode(key))}, notes);
        } catch (const ShareImport::Failure& failure) {
            return failure.code();
        } catch (const ShareError& error) {
            return error.status();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }

    static std::shared_ptr<const platform::URLSession> loopbackSession() {
        platform::URLSessionConfiguration configuration;
        // Ownership moves from the returned pointer to the shared one, which also makes the
        // session const for its users.
        return std::shared_ptr<const platform::URLSession>(TovuNetwork::session(configuration).release());
    }

    // Declared before the vault path because members are initialised in order and that path is
    // built from this one.
    testing::TemporaryDirectory directory;
    fs::path vault = directory / "Vault";
    // Drawn anew for each test, so a second newKey call gives a key that does not open this share.
    ShareSeal::Key key = ShareSeal::newKey();
    std::shared_ptr<const platform::URLSession> session = loopbackSession();
    testing::FakeShareService service;
};

TEST_F(ShareImportTest, AddsTheNoteAndItsPicturesToTheVaultRoot) {
    const json files = json::array({noteEntry(),
                                    {{"object", 2}, {"path", "Attachments/photo.jpg"}, {"type", "image/jpeg"}},
                                    {{"object", 3}, {"path", "Attachments/diagram.png"}, {"type", "image/png"}}});
    // The pictures are listed in the order of their object numbers, 2 then 3. The embed inside
    // backticks is code and must come through as text.
    publish(manifest(files), "# Trip\n![[photo.jpg|300]]\n![d](Attachments/diagram.png)\n`![[photo.jpg]]`\n",
            {jpeg, png});

    const auto first = import();
    // Checked first because std::get throws when the outcome holds something else; the printed
    // index tells which kind it was.
    ASSERT_TRUE(std::holds_alternative<ShareImport::Added>(first)) << first.index();
    // The folder Travel is dropped, so the note lands in the root; 2 is the number of pictures.
    EXPECT_EQ(std::get<ShareImport::Added>(first), (ShareImport::Added{"Trip.md", 2}));
    EXPECT_EQ(testing::readFile(vault / "Trip.md"),
              "# Trip\n![[photo.jpg|300]]\n![d](Attachments/diagram.png)\n`![[photo.jpg]]`\n");
    EXPECT_EQ(testing::readFile(vault / "Attachments/photo.jpg"), jpeg);
    EXPECT_EQ(testing::readFile(vault / "Attachments/diagram.png"), png);

    // Again: the same pictures are found in place, the note takes the next free name.
    EXPECT_EQ(std::get<ShareImport::Added>(import()), (ShareImport::Added{"Trip 2.md", 2}));
    EXPECT_FALSE(fs::exists(vault / "Attachments/photo 2.jpg"));
    // Trip.md and Trip 2.md are both taken by now, so the next free number is 3.
    EXPECT_EQ(std::get<ShareImport::Added>(import()).notePath, "Trip 3.md");
    // Nothing signs in: no request carried credentials.
    for (const auto& seen : service.seen()) EXPECT_FALSE(seen.headers.contains("Authorization")) << seen.path;
}

TEST_F(ShareImportTest, FailuresOfTheServiceTheKeyAndTheManifest) {
    const json picture = {{"object", 2}, {"path", "Attachments/p.png"}, {"type", "image/png"}};
    const std::string infoPath = "/v1/shares/" + shareId;
    // A case starts from a valid share and departs from it in arrange, either by overriding one
    // answer or by publishing another share over it. The outcome is what import must then give.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Outcome outcome;
        // Empty means the share's real key, so just the cases about keys set it.
        std::optional<std::string> keyText = std::nullopt;
    };
    // The first three cases leave the share alone and vary the key: a character outside the
    // alphabet, text that decodes to three bytes, and a well-formed key that is not this share's.
    const Case cases[] = {
        {"key text that is no base64url", [] {}, Failure::unreadable, "not*base64url"},
        {"key of the wrong length", [] {}, Failure::unreadable, "AAAA"},
        {"another key", [] {}, Failure::unreadable, platform::Base64URL::encode(ShareSeal::newKey())},
        {"info 404",
         [&] {
             service.answer(infoPath, {404, ""});
         },
         Failure::gone},
        {"info 410",
         [&] {
             service.answer(infoPath, {410, ""});
         },
         Failure::expired},
        {"info 503",
         [&] {
             service.answer(infoPath, {503, ""});
         },
         503},
        {"info 204",
         [&] {
             // 204 counts as success in HTTP, yet the import must report it as a status, just as
             // it does 503.
             service.answer(infoPath, {204, ""});
         },
         204},
        {"info over 64 KiB",
         [&] {
             // The body is well-formed JSON with a fitting object count, so its size is the sole
             // reason to refuse it: 70,000 characters of padding against a limit of 65,536 bytes.
             service.answer(infoPath, {200, R"({"objects":3,"pad":")" + std::string(70000, 'x') + "\"}"});
         },
         Failure::tooLarge},
        {"object 0 answered 503",
         [&] {
             // A server error on the manifest is reported as unreadable, while the same 503 on a
             // picture further down keeps its status. A 404 on the manifest still means gone.
             service.answer(infoPath + "/objects/0", {503, ""});
         },
         Failure::unreadable},
        {"object 0 gone",
         [&] {
             service.answer(infoPath + "/objects/0", {404, ""});
         },
         Failure::gone},
        {"picture answered 503",
         [&] {
             service.answer(infoPath + "/objects/2", {503, ""});
         },
         503},
        {"note answered 410",
         [&] {
             service.answer(infoPath + "/objects/1", {410, ""});
         },
         Failure::expired},
        {"format 2, not allowed",
         [&] {
             // Two reasons to refuse meet here, an unknown format and a denied permission. The
             // expected outcome fixes their order: the format is judged first.
             auto m = manifest(json::array({noteEntry()}), false);
             m["format"] = 2;
             publish(m, "text");
         },
         Failure::unreadable},
        {"allowAddToTovu absent",
         [&] { publish(manifest(json::array({noteEntry()}), json(json::value_t::discarded)), "t"); },
         Failure::notAllowed},
        {"allowAddToTovu null", [&] { publish(manifest(json::array({noteEntry()}), nullptr), "t"); },
         Failure::notAllowed},
        {"no note entry", [&] { publish(manifest(json::array({picture})), "t", {png}); }, Failure::unreadable},
        {"no files", [&] { publish(manifest(json::array()), "t"); }, Failure::unreadable},
        {"object out of range",
         [&] {
             // With a stated count of 2 the valid numbers are 0 and 1, so the picture's number 2
             // is refused even though the service holds its bytes.
             publish(manifest(json::array({noteEntry(), picture})), "t", {png}, 2);
         },
         Failure::unreadable},
        {"object 0 listed",
         [&] {
             // Object 0 is the manifest itself and may not be listed as a file.
             publish(manifest(json::array({noteEntry(), {{"object", 0}, {"path", "x.png"}, {"type", "image/png"}}})),
                     "t");
         },
         Failure::unreadable},
        {"manifest not JSON",
         [&] {
             // The seal is valid, so the object opens and the failure comes from parsing its text.
             service.put(shareId, {{0, sealed("{", 0, key)}, {1, sealed("t", 1, key)}});
         },
         Failure::unreadable},
        {"object sealed as another number",
         [&] {
             // The note is sealed as object 2 but served as object 1; the key is right and the
             // number alone makes it fail.
             service.put(shareId,
                         {{0, sealed(manifest(json::array({noteEntry()})).dump(), 0, key)}, {1, sealed("t", 2, key)}});
         },
         Failure::unreadable},
        {"note not UTF-8", [&] { publish(manifest(json::array({noteEntry()})), "\xff\xfe"); }, Failure::unreadable},
        {"21 pictures",
         [&] {
             json files = json::array({noteEntry()});
             std::vector<std::string> pictures;
             // Makes objects 2 to 22 with valid, equal pictures, so nothing but their count can
             // cause the refusal.
             for (int n = 0; n < 21; ++n) {
                 files.push_back(
                     {{"object", n + 2}, {"path", "p" + std::to_string(n) + ".png"}, {"type", "image/png"}});
                 pictures.push_back(png);
             }
             publish(manifest(files), "t", pictures);
         },
         Failure::tooManyFiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(vault);
        fs::create_directories(vault);
        service.reset();
        // A complete, importable share comes first, so the outcome is due to what arrange changes
        // next. Calling arrange earlier would let this publish overwrite the share it made.
        publish(manifest(json::array({noteEntry(), picture})), "text ![[p.png]]", {png});
        c.arrange();
        const int before = service.requestCount();
        EXPECT_EQ(import(c.keyText), c.outcome);
        // Key text outside the alphabet must be refused before any request goes out. The other key
        // cases make no such demand.
        if (c.keyText && c.keyText->find('*') != std::string::npos) {
            EXPECT_EQ(service.requestCount(), before);
        }
        // The state folder would count as content too, so a refused import must not even have
        // taken the store's write lock.
        EXPECT_TRUE(fs::is_empty(vault));
    }
}

TEST_F(ShareImportTest, WritingNamesPicturesAndTheNoteSafely) {
    // Occupies the names that the first picture and the note would otherwise take.
    fs::create_directories(vault / "Attachments");
    testing::writeFile(vault / "Attachments/photo.png", "other bytes");
    testing::writeFile(vault / "Trip.md", "mine");
    const std::vector<ShareImport::Picture> pictures{
        {"Attachments/photo.png", png},
        {"Pics/Photo.PNG", jpeg},  // same name but for case: bare embeds find the earlier
        {"Attachments/fake.png", "not a picture"},
        {"Attachments/renamed.png", jpeg},  // JPEG bytes travel as .jpg
    };
    const std::string note =
        "![[photo.png]] ![[PHOTO.png]] ![x](Attachments/photo.png) ![[fake.png]] ![[renamed.png]] "
        "![w](https://example.com/photo.png) ![[unknown.png]]";
    NoteStore notes(vault);
    // Trip.md is taken, so the note moves to the next free name instead of overwriting it.
    EXPECT_EQ(ShareImport::write(note, "Travel/Trip.md", pictures, notes), "Trip 2.md");

    EXPECT_EQ(testing::readFile(vault / "Trip.md"), "mine");
    // The existing photo.png has other bytes, so the picture gets a new name; with equal bytes the
    // existing file would have been reused.
    EXPECT_EQ(testing::readFile(vault / "Attachments/photo 2.png"), png);
    // The extension follows the bytes, not the name: Photo.PNG holds a JPEG and becomes Photo.jpg.
    // Its folder Pics is dropped.
    EXPECT_EQ(testing::readFile(vault / "Attachments/Photo.jpg"), jpeg);
    EXPECT_EQ(testing::readFile(vault / "Attachments/renamed.jpg"), jpeg);
    EXPECT_FALSE(fs::exists(vault / "Attachments/fake.png"));

    // A link in the attachments folder is never taken for the picture, even with equal bytes.
    testing::writeFile(directory / "outside.png", png);
    fs::create_symlink(directory / "outside.png", vault / "Attachments/linked.png");
    // The link's target holds exactly the picture's bytes, so following it would count as a match
    // and leave the embed unchanged.
    EXPECT_EQ(ShareImport::write("![[linked.png]]", "L.md", {{"linked.png", png}}, notes), "L.md");
    EXPECT_EQ(testing::readFile(vault / "L.md"), "![[linked 2.png]]");
    EXPECT_EQ(testing::readFile(vault / "Attachments/linked 2.png"), png);
    EXPECT_TRUE(fs::is_symlink(vault / "Attachments/linked.png"));
    // Both spellings of photo.png lead to the first picture's new name, and renamed.png follows
    // its file to .jpg. The refused picture, the web address and the name without a picture keep
    // their text.
    EXPECT_EQ(testing::readFile(vault / "Trip 2.md"),
              "![[photo 2.png]] ![[photo 2.png]] ![x](Attachments/photo 2.png) ![[fake.png]] ![[renamed.jpg]] "
              "![w](https://example.com/photo.png) ![[unknown.png]]");
}

// Whoever holds a link writes the manifest; none of these may leave a byte outside the vault's
// attachments folder and root, nor change what lies outside.
TEST_F(ShareImportTest, HostileManifestsStayInsideTheVault) {
    // These two files lie beside the vault, exactly where ../canary.md from the root and
    // ../../x.png from the attachments folder would lead.
    testing::writeFile(directory / "canary.md", "outside");
    testing::writeFile(directory / "x.png", "outside");
    const std::string canary = platform::sha256Hex(testing::readFile(directory / "canary.md"));
    const auto entry = [](std::string path, std::string type = "image/png") {
        return json{{"object", 2}, {"path", std::move(path)}, {"type", std::move(type)}};
    };
    struct Case {
        const char* what;
        json files;
        std::string note;
        std::vector<std::string> pictures;
    };
    std::vector<Case> cases = {
        {"climbing name", json::array({noteEntry(), entry("../../x.png")}), "![[../../x.png]]", {png}},
        {"dot-dot name", json::array({noteEntry(), entry("..")}), "![[..]]", {png}},
        {"slash name", json::array({noteEntry(), entry("Attachments/")}), "t", {png}},
        {"absolute name", json::array({noteEntry(), entry("/etc/x.png")}), "t", {png}},
        {"picture that is text", json::array({noteEntry(), entry("../canary.md")}), "t", {"# not a picture"}},
        {"a declared 2 GB picture", json::array({noteEntry(), entry("big.png")}), "t", {png}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(vault);
        fs::create_directories(vault);
        service.reset();
        publish(manifest(c.files), c.note, c.pictures);
        // The case is picked by its label, so changing the label in the table means changing it
        // here too. Otherwise the small picture is served and the import succeeds.
        if (std::string(c.what) == "a declared 2 GB picture") {
            // The body sent is 26 MiB, which is already enough to be refused.
            service.answer("/v1/shares/" + shareId + "/objects/2", {200, std::string(26 * 1024 * 1024, 'x')});
            EXPECT_EQ(import(), Outcome(Failure::tooLarge));
        } else {
            // An odd picture name or content does not fail the import: the note is still added,
            // and the checks below look at where files went.
            EXPECT_TRUE(std::holds_alternative<ShareImport::Added>(import()));
        }
        for (const auto& item : fs::recursive_directory_iterator(vault)) {
            const auto relative = fs::relative(item.path(), vault).string();
            // The vault's state folder holds its write lock, which the note's creation takes.
            EXPECT_TRUE(relative == "Attachments" || relative.starts_with("Attachments/") ||
                        relative.starts_with(".tovu/") || relative.find('/') == std::string::npos)
                << relative;
        }
        EXPECT_EQ(platform::sha256Hex(testing::readFile(directory / "canary.md")), canary);
        EXPECT_EQ(testing::readFile(directory / "x.png"), "outside");
    }

    // A note named "" or ".." still lands as a plain name in the root.
    for (const std::string& name : std::vector<std::string>{"", "..", "../../escape.md", std::string("a\0b.md", 6)}) {
        fs::remove_all(vault);
        fs::create_directories(vault);
        NoteStore notes(vault);
        // The last name contains a NUL byte and is built with its length of 6, because a plain
        // literal would end after the first letter.
        const auto written = ShareImport::write("t", name, {}, notes);
        EXPECT_EQ(written.find('/'), std::string::npos) << written;
        EXPECT_FALSE(written.empty());
        EXPECT_TRUE(fs::exists(vault / written)) << written;
    }
    // Anything that had climbed one level out of the vault would show up here as a fourth entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()),
              3);  // Vault, canary, x.png

    // 10,000 entries are refused before anything is fetched.
    json many = json::array({noteEntry()});
    // All these entries name the one picture object, so the share itself stays small and the
    // length of the list is what gets refused.
    for (int n = 0; n < 10000; ++n)
        many.push_back({{"object", 2}, {"path", std::to_string(n) + ".png"}, {"type", "image/png"}});
    service.reset();
    publish(manifest(many), "t", {png});
    EXPECT_EQ(import(), Outcome(Failure::tooManyFiles));
}

// The note is the vault store's own: named by the store's free-name rule, which passes over a
// cloud placeholder of the name, and told to the vault's index before the import returns.
TEST_F(ShareImportTest, TheNoteIsMadeByTheVaultsStore) {
    // The vault has no Trip.md, so a plain check for that file would call the name free.
    testing::writeFile(vault / ".Trip.md.icloud", "placeholder");
    const auto indexing = std::make_shared<testing::IndexedTexts>();
    NoteStore notes(vault, std::nullopt, {.indexing = indexing});
    EXPECT_EQ(ShareImport::write("shared text", "Travel/Trip.md", {}, notes), "Trip 2.md");
    EXPECT_EQ(testing::readFile(vault / "Trip 2.md"), "shared text");
    // One entry, under the final name: the index is told once and does not hear of the name first
    // tried.
    EXPECT_EQ(indexing->written, (std::vector<std::pair<std::string, std::string>>{{"Trip 2.md", "shared text"}}));
}

}  // namespace
}  // namespace tovu
