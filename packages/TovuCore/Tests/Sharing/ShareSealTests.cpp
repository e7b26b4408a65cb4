/*
 * Checks how shared objects are sealed and opened again, and which URLs count as share links. The
 * sealing tests run a round trip through ShareSeal, then change one input at a time and compare
 * the error code that openFailure catches. The link test feeds a table of URLs through
 * platform::URL::parse and then ShareLink::parse. Expected values are built from
 * ShareSite::host(), so the tests don't depend on a particular host name.
 */
#include "TovuCore/Sharing/ShareLink.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuPlatform/crypto/Random.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu {
namespace {

using platform::CryptoErrorCode;
using platform::CryptoKitError;

// Gives the code of a refused open, or nullopt when it succeeds, so comparing with an expected
// code also fails if nothing was thrown. Exceptions of other types pass through and fail the test.
std::optional<CryptoErrorCode> openFailure(std::span<const std::uint8_t> sealed, std::uint64_t object,
                                           const ShareSeal::Key& key) {
    try {
        ShareSeal::open(sealed, object, key);
    } catch (const CryptoKitError& error) {
        return error.code();
    }
    return std::nullopt;
}

TEST(ShareSeal, AdditionalDataIsTheHostThenTheObjectPath) {
    const std::string host(ShareSite::host());
    EXPECT_EQ(ShareSeal::additionalData(0), host + "/share/1/object/0");
    EXPECT_EQ(ShareSeal::additionalData(10), host + "/share/1/object/10");
}

TEST(ShareSeal, SealedObjectsOpenOnlyUnderTheirNumberAndKey) {
    const auto key = ShareSeal::newKey();
    const auto nonce = platform::AesGcm::newNonce();
    const auto plaintext = platform::randomBytes(1000);
    const auto sealed = ShareSeal::seal(plaintext, 2, key, nonce);
    // The 28 extra bytes are the 12-byte AES-GCM nonce and the 16-byte tag, so 1000 bytes become
    // 1028. The nonce leads, which lets open work without being handed it.
    ASSERT_EQ(sealed.size(), plaintext.size() + 28);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), sealed.begin()));
    EXPECT_EQ(ShareSeal::open(sealed, 2, key), plaintext);

    auto flipped = sealed;
    // Byte 500 lies inside the ciphertext, past the nonce, so this checks that altered content is
    // refused and not merely a damaged header.
    flipped[500] ^= 1;
    EXPECT_EQ(openFailure(sealed, 3, key), CryptoErrorCode::authenticationFailure);
    EXPECT_EQ(openFailure(sealed, 2, ShareSeal::newKey()), CryptoErrorCode::authenticationFailure);
    EXPECT_EQ(openFailure(flipped, 2, key), CryptoErrorCode::authenticationFailure);

    const auto empty = ShareSeal::seal({}, 0, key, nonce);
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(ShareSeal::open(empty, 0, key).empty());
    // One byte less than nonce plus tag can't be a sealed object at all, and is reported as a size
    // error instead of a failed authentication.
    EXPECT_EQ(openFailure(std::span(empty).first(27), 0, key), CryptoErrorCode::incorrectParameterSize);
}

TEST(ShareLink, ReadsBothLinkFormsAndRefusesEverythingElse) {
    const std::string id = "AbCdEfGhIjKlMnOpQr-_01";                        // 22
    const std::string key = "0123456789ABCDEFGHIJabcdefghij-_KLMNOPQRSTU";  // 43
    const std::string host(ShareSite::host());
    std::string upperHost = host;
    for (auto& c : upperHost) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        bool accepted;
    };
    // The scheme matches in either letter case, while the host and the word "add" must match
    // exactly. A port, a query, a doubled slash and further path segments are ignored. The "%41"
    // case replaces the key's character at index 10, an "A", with its escape, so the fragment must
    // be decoded before its length is checked. The id ending in "+" still has 22 characters, so it
    // is the alphabet that refuses it.
    const Case cases[] = {
        {"https://" + host + "/n/" + id + "#" + key, true},
        {"HTTPS://" + host + "/n/" + id + "#" + key, true},
        {"tovu://add/" + id + "#" + key, true},
        {"TOVU://add/" + id + "#" + key, true},
        {"tovu://add/" + id + "/more/segments#" + key, true},
        {"https://" + host + "/n/" + id + "/extra?q=1#" + key, true},
        {"https://" + host + ":8443/n/" + id + "#" + key, true},
        {"https://" + host + "/n//" + id + "#" + key, true},
        {"https://" + host + "/n/" + id + "#" + key.substr(0, 10) + "%41" + key.substr(11), true},
        {"http://" + host + "/n/" + id + "#" + key, false},
        {"https://" + upperHost + "/n/" + id + "#" + key, false},
        {"tovu://ADD/" + id + "#" + key, false},
        {"tovu://open/" + id + "#" + key, false},
        {"tovu:///" + id + "#" + key, false},
        {"tovu://add/#" + key, false},
        {"https://" + host + "/m/" + id + "#" + key, false},
        {"https://" + host + "/n#" + key, false},
        {"https://other.example/n/" + id + "#" + key, false},
        {"https://" + host + "/n/" + id, false},
        {"https://" + host + "/n/" + id + "#" + key.substr(1), false},
        {"https://" + host + "/n/" + id + "#" + key + "A", false},
        {"https://" + host + "/n/" + id.substr(1) + "#" + key, false},
        {"https://" + host + "/n/" + id + "A#" + key, false},
        {"https://" + host + "/n/" + id.substr(1) + "+#" + key, false},
        {"ftp://" + host + "/n/" + id + "#" + key, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = platform::URL::parse(c.text);
        // Every text is a valid URL, so a refusal below comes from ShareLink::parse and not from
        // the URL parser.
        ASSERT_TRUE(url.has_value());
        const auto link = ShareLink::parse(*url);
        EXPECT_EQ(link.has_value(), c.accepted);
        if (link) {
            // Whatever extras the URL carried, an accepted link comes down to the same id and key.
            EXPECT_EQ(*link, (ShareLink{id, key}));
        }
    }
}

}  // namespace
}  // namespace tovu
