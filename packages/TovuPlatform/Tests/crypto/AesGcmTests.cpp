/*
 * Checks authenticated encryption and URL-safe base64 against fixed bytes, round trips and
 * malformed input. The encryption tests share constants parsed from hex text when the program
 * starts, and copy them before altering a byte. Expected failures run through a helper that turns
 * a thrown CryptoKitError into its code, so a test can tell a refused size from a failed
 * authentication. Decoding reports refusal through an empty optional instead of an exception.
 */
#include "TovuPlatform/crypto/AesGcm.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // The bound admits whole pairs of digits, so "cafe" gives two bytes, 0xca and 0xfe, and empty
    // text gives none.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Exceptions of other types pass through to the test framework, which fails the test.
CryptoErrorCode failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CryptoKitError& error) {
        return error.code();
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value must still be
    // returned. The test fails even when that value equals the expected code.
    ADD_FAILURE() << "no CryptoKitError";
    return CryptoErrorCode::incorrectParameterSize;
}

// The 256-bit key case with additional data from the GCM submission's test vectors.
const auto vectorKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const auto vectorNonce = hex("cafebabefacedbaddecaf888");
const auto vectorPlain =
    hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
        "57ba637b39");
const auto vectorData = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
// 88 bytes: the 12-byte nonce, 60 bytes of ciphertext as long as the plaintext, then the 16-byte
// tag.
const auto vectorSealed =
    hex("cafebabefacedbaddecaf888522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b"
        "1056828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b");

TEST(AesGcm, SealsAndOpensTheKnownVectorInTheCombinedLayout) {
    EXPECT_EQ(AesGcm::seal(vectorPlain, vectorKey, vectorNonce, vectorData), vectorSealed);
    // No nonce is passed here because open has to take it from the front of the sealed bytes.
    EXPECT_EQ(AesGcm::open(vectorSealed, vectorKey, vectorData), vectorPlain);
}

TEST(AesGcm, EmptyPlaintextIsNonceAndTagOnly) {
    const auto key = AesGcm::newKey();
    const auto nonce = AesGcm::newNonce();
    const auto sealed = AesGcm::seal({}, key, nonce, vectorData);
    // 12 nonce bytes plus 16 tag bytes. ASSERT stops the test here if the layout is wrong.
    ASSERT_EQ(sealed.size(), 28u);
    EXPECT_TRUE(AesGcm::open(sealed, key, vectorData).empty());
}

TEST(AesGcm, EveryDifferenceFailsAuthenticationAndBadSizesAreRefused) {
    auto otherKey = vectorKey;
    otherKey[0] ^= 1;
    // Differs from vectorData in the last bit alone, d3 against d2.
    const auto otherData = hex("feedfacedeadbeeffeedfacedeadbeefabaddad3");
    EXPECT_EQ(failureOf([&] { AesGcm::open(vectorSealed, otherKey, vectorData); }),
              CryptoErrorCode::authenticationFailure);
    EXPECT_EQ(failureOf([&] { AesGcm::open(vectorSealed, vectorKey, otherData); }),
              CryptoErrorCode::authenticationFailure);
    EXPECT_EQ(failureOf([&] { AesGcm::open(vectorSealed, vectorKey, {}); }), CryptoErrorCode::authenticationFailure);
    // These offsets hit the first and last nonce bytes, the first ciphertext byte and the last tag
    // byte.
    for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, vectorSealed.size() - 1}) {
        auto flipped = vectorSealed;
        flipped[at] ^= 0x40;
        EXPECT_EQ(failureOf([&] { AesGcm::open(flipped, vectorKey, vectorData); }),
                  CryptoErrorCode::authenticationFailure)
            << "byte " << at;
    }
    // One byte below the 28 that a nonce and tag need, so the size is reported rather than an
    // authentication failure.
    const std::vector<std::uint8_t> short27(27);
    EXPECT_EQ(failureOf([&] { AesGcm::open(short27, vectorKey, {}); }), CryptoErrorCode::incorrectParameterSize);
    const std::vector<std::uint8_t> key31(31);
    EXPECT_EQ(failureOf([&] { AesGcm::seal(vectorPlain, key31, vectorNonce, {}); }),
              CryptoErrorCode::incorrectParameterSize);
    EXPECT_EQ(failureOf([&] { AesGcm::seal(vectorPlain, vectorKey, hex("cafebabe"), {}); }),
              CryptoErrorCode::incorrectParameterSize);
}

TEST(Base64URL, EncodesWithoutPaddingOrStandardCharacters) {
    EXPECT_EQ(Base64URL::encode(std::string_view()), "");
    // 32 bytes are ten groups of three, giving 40 characters, and two left-over bytes, giving 3
    // more without padding.
    EXPECT_EQ(Base64URL::encode(randomBytes(32)).size(), 43u);
    EXPECT_EQ(Base64URL::encode(randomBytes(16)).size(), 22u);
    // 0xfb 0xff 0xbf is "+/+/" in standard base64.
    const std::vector<std::uint8_t> high{0xfb, 0xff, 0xbf, 0xfb};
    EXPECT_EQ(base64Encode(high), "+/+/+w==");
    EXPECT_EQ(Base64URL::encode(high), "-_-_-w");
    // Lengths 0 to 199 cover every remainder modulo three, and so each form of ending.
    for (int round = 0; round < 200; ++round) {
        const auto bytes = randomBytes(static_cast<std::size_t>(round));
        const auto text = Base64URL::encode(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(Base64URL::decode(text), bytes);
    }
}

TEST(Base64URL, DecodesUrlSafeAndStandardFormsAndRefusesTheRest) {
    const std::vector<std::uint8_t> high{0xfb, 0xff, 0xbf, 0xfb};
    struct Case {
        std::string_view text;
        // nullopt means the text is refused, which differs from the empty vector expected for
        // empty text.
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    const Case cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"-_-_-w", high},
        {"+/+/+w==", high},
        {"+/+/+w", high},
        {"-_-_-w==", high},
        {"QUJD", std::vector<std::uint8_t>{'A', 'B', 'C'}},
        {"QUJDR", std::nullopt},   // 1 more than a multiple of four
        {"QU JD", std::nullopt},   // white space
        {"QUJD\n", std::nullopt},  // line break
        {"QU=JD", std::nullopt},   // padding inside
        {"QUJD*", std::nullopt},   // outside both alphabets
    };
    for (const auto& c : cases) EXPECT_EQ(Base64URL::decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tovu::platform
