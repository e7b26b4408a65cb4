/*
 * Holds ShareSeal against two independent AES-GCM implementations, Node's WebCrypto and Python's
 * cryptography. For Node, a test writes job.json with host, key and items into a temporary folder,
 * runs the judge script in the mode "open" or "seal", and reads back the files it leaves. Between
 * them the tests cover both directions, and they check that a changed byte, number, key or host
 * makes opening fail. The fixture skips them all, the Python one included, where node is missing.
 */
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These two carry bytes to and from the file helpers, which work with strings; copying by range
// keeps NUL bytes.
std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> asBytes(const std::string& text) { return {text.begin(), text.end()}; }

class ShareSealJudge : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!testing::runCommand("node --version").succeeded) GTEST_SKIP() << "needs node";
        judge = testing::sourceRoot() / "packages/TovuCore/Tests/SharePublishing/share-seal-judge.js";
    }
    // `mode` is "open" or "seal"; the script finds job.json in the folder passed last.
    bool run(const char* mode) const {
        return testing::runCommand("node '" + judge.string() + "' " + mode + " '" + folder.path().string() + "'")
            .succeeded;
    }

    fs::path judge;
    testing::TemporaryDirectory folder;
    // The fixed seed repeats the same sizes, object numbers and changes on each run; keys, nonces
    // and contents do not come from it.
    std::mt19937 random{57};
};

// Node's WebCrypto opens what we seal and nothing that differs from it; base64url agrees.
TEST_F(ShareSealJudge, NodeOpensOurObjectsAndRefusesEveryChange) {
    const auto key = ShareSeal::newKey();
    const auto otherKey = ShareSeal::newKey();
    json items = json::array();
    std::vector<std::optional<std::string>> expected;
    for (int n = 0; n < 1000; ++n) {
        // Mostly small objects, every 50th up to 1 MiB, and the bounds themselves.
        std::size_t size = n % 50 == 0 ? random() % (1024 * 1024 + 1) : random() % 4096;
        if (n == 1) size = 0;
        if (n == 2) size = 1024 * 1024;
        const auto plain = platform::randomBytes(size);
        const std::uint64_t object = random() % 31;
        auto sealed = ShareSeal::seal(plain, object, key, platform::AesGcm::newNonce());
        std::uint64_t openAs = object;
        // Every tenth item (9, 19, 29 and so on) is spoiled in one of three ways; -1 leaves the
        // rest alone.
        const int change = n % 10 == 9 ? static_cast<int>(random() % 3) : -1;
        if (change == 0) openAs = object + 1;                                      // another number
        // Even an empty object has a nonce and a tag when sealed, so the size is not 0 and the
        // flipped bit may fall in any part.
        if (change == 1) sealed[random() % sealed.size()] ^= 1 << (random() % 8);  // one flipped bit
        if (change == 2) sealed = ShareSeal::seal(plain, object, otherKey, platform::AesGcm::newNonce());
        const std::string file = std::to_string(n) + ".sealed";
        testing::writeFile(folder / file, asText(sealed));
        // The job carries the number to open with, which for change 0 is not the one used for
        // sealing.
        items.push_back({{"file", file}, {"object", openAs}});
        // Nothing is expected where the item was changed; otherwise the hash stands for the
        // content, so the results stay small.
        expected.push_back(change < 0 ? std::optional(platform::sha256Hex(plain)) : std::nullopt);
    }
    json encode = json::array();
    std::vector<std::string> encodings;
    // Lengths 0 to 69 cover every remainder by 3, and so each way a base64url text can end.
    for (std::size_t size = 0; size < 70; ++size) {
        const auto bytes = platform::randomBytes(size);
        encode.push_back(platform::lowercaseHex(bytes));
        encodings.push_back(platform::Base64URL::encode(bytes));
    }
    testing::writeFile(folder / "job.json", json{{"host", std::string(ShareSite::host())},
                                                 {"key", platform::Base64URL::encode(key)},
                                                 {"items", items},
                                                 {"encode", encode}}
                                                .dump());
    ASSERT_TRUE(run("open"));
    const json results = json::parse(testing::readFile(folder / "results.json"));
    ASSERT_EQ(results["opened"].size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        const auto& got = results["opened"][n];
        // The script answers null for an object it could not open, which must match an expected
        // nullopt.
        EXPECT_EQ(got.is_null() ? std::nullopt : std::optional(got.get<std::string>()), expected[n])
            << "object file " << n;
    }
    EXPECT_EQ(results["encoded"].get<std::vector<std::string>>(), encodings);

    // Under another host nothing opens.
    json otherHost = json::parse(testing::readFile(folder / "job.json"));
    otherHost["host"] = "other.example";
    // These three were left unchanged and opened in the first run, so the host is the one thing
    // that can make them fail now.
    otherHost["items"] = json::array({items[0], items[1], items[3]});
    testing::writeFile(folder / "job.json", otherHost.dump());
    ASSERT_TRUE(run("open"));
    EXPECT_EQ(json::parse(testing::readFile(folder / "results.json"))["opened"],
              json::array({nullptr, nullptr, nullptr}));
}

// We open what Node's WebCrypto seals, and only under its number and key.
TEST_F(ShareSealJudge, WeOpenNodeObjects) {
    const auto key = ShareSeal::newKey();
    json items = json::array();
    for (int n = 0; n < 40; ++n) {
        const std::size_t size = n == 0 ? 0 : n == 1 ? 1024 * 1024 : random() % 70000;
        // The script makes up the content itself: it leaves what it sealed in n.sealed and the
        // original in n.plain. Object numbers start again from 0 at n = 31.
        items.push_back({{"file", std::to_string(n)}, {"object", n % 31}, {"size", size}});
    }
    testing::writeFile(
        folder / "job.json",
        json{{"host", std::string(ShareSite::host())}, {"key", platform::Base64URL::encode(key)}, {"items", items}}
            .dump());
    ASSERT_TRUE(run("seal"));
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const auto sealed = asBytes(testing::readFile(folder / (std::to_string(n) + ".sealed")));
        const auto plain = asBytes(testing::readFile(folder / (std::to_string(n) + ".plain")));
        EXPECT_EQ(ShareSeal::open(sealed, n % 31, key), plain);
        EXPECT_THROW(ShareSeal::open(sealed, n % 31 + 1, key), platform::CryptoKitError);
        EXPECT_THROW(ShareSeal::open(sealed, n % 31, ShareSeal::newKey()), platform::CryptoKitError);
        auto flipped = sealed;
        // Sealed, the empty object is 12 bytes of nonce and 16 of tag, so byte 14 lies in the tag;
        // with 1 MiB the middle lies in the ciphertext.
        flipped[flipped.size() / 2] ^= 0x80;
        EXPECT_THROW(ShareSeal::open(flipped, n % 31, key), platform::CryptoKitError);
    }
}

// Python's cryptography AESGCM, a second reader, opens one of ours under the same layout.
TEST_F(ShareSealJudge, PythonReadsTheSameLayout) {
    // The full path makes this check and the later run use the same interpreter.
    if (!testing::runCommand("/usr/bin/python3 -c 'import cryptography'").succeeded)
        GTEST_SKIP() << "no python3 cryptography";
    const auto key = ShareSeal::newKey();
    const auto plain = platform::randomBytes(5000);
    testing::writeFile(folder / "sealed", asText(ShareSeal::seal(plain, 7, key, platform::AesGcm::newNonce())));
    // Spells out the layout: 12 bytes of nonce, then ciphertext with the tag at its end. The added
    // "=" restores the padding that the encoded key lacks, 43 characters for 32 bytes. A failed
    // decrypt raises, so the command does not succeed.
    const std::string script =
        "import sys,hashlib,base64\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key=base64.urlsafe_b64decode(sys.argv[1]+'=')\n"
        "data=open(sys.argv[2],'rb').read()\n"
        "print(hashlib.sha256(AESGCM(key).decrypt(data[:12],data[12:],sys.argv[3].encode())).hexdigest())\n";
    testing::writeFile(folder / "reader.py", script);
    // The key follows the script's name, so one that begins with "-" is not taken for an option of
    // Python.
    const auto opened = testing::runCommand("/usr/bin/python3 '" + (folder / "reader.py").string() + "' " +
                                            platform::Base64URL::encode(key) + " '" + (folder / "sealed").string() +
                                            "' '" + ShareSeal::additionalData(7) + "'");
    ASSERT_TRUE(opened.succeeded);
    // print ends its line, hence the added line feed.
    EXPECT_EQ(opened.output, platform::sha256Hex(plain) + "\n");
}

}  // namespace
}  // namespace tovu
