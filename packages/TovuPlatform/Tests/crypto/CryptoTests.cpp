/*
 * Compares the hashing functions with fixed hex digests, with the streaming hasher and with one
 * another, then checks random bytes and the text encodings. Keyed hashes are turned into hex by
 * the encoder tested further down, so a fault there shows up in those tests too. Random bytes also
 * serve as input for the Base64 round trips. The decoders answer nullopt for malformed text
 * instead of throwing.
 */
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Sha256, MatchesKnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Text and a byte vector with the same content must give the same digest.
    EXPECT_EQ(sha256Hex(bytes("abc")), sha256Hex("abc"));
    const auto digest = sha256("abc");
    // Byte 0 and byte 31 are the first and last two digits of the hex form, "ba" and "ad", which
    // fixes the byte order.
    EXPECT_EQ(digest[0], 0xBA);
    EXPECT_EQ(digest[31], 0xAD);
    // A NUL inside the input is hashed like any byte.
    EXPECT_NE(sha256Hex(std::string_view("a\0b", 3)), sha256Hex("ab"));
}

TEST(Sha256, ThreadsHashingAtOnceEachGetTheirOwnDigests) {
    // Each thread keeps one context for its one-shot digests; streams and other threads' digests
    // in between must not leak into them.
    std::vector<std::string> texts;
    // The number i makes the 64 texts differ, so a digest that belongs to another text cannot
    // match by chance.
    for (int i = 0; i < 64; ++i)
        texts.push_back("Area " + std::to_string(i % 7) + "/Note " + std::to_string(i) + ".md");
    // The expected digests come from the stream, on one thread and before the others start, so the
    // one-shot function is measured against a separate path.
    std::vector<std::string> expected;
    for (const auto& text : texts) {
        Sha256Stream stream;
        stream.update(text);
        expected.push_back(stream.finishHex());
    }
    std::vector<std::thread> threads;
    // Thread t writes to element t alone and the vector keeps its size while they run, so the
    // counters need no lock.
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    // This stream has taken in text (i + t) % 64 and is still unfinished while the
                    // one-shot digest of text i is computed.
                    Sha256Stream open;
                    open.update(texts[(i + t) % texts.size()]);
                    if (sha256Hex(texts[i]) != expected[i]) ++wrong[t];
                }
            }
        });
    }
    // The counters may be read only after the joins.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(Sha256, HmacMatchesRfc4231) {
    // Test case 2 of RFC 4231.
    EXPECT_EQ(lowercaseHex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Test case 6: a key longer than the block is hashed first.
    const std::string longKey(131, '\xAA');
    EXPECT_EQ(lowercaseHex(hmacSha256(longKey, "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(lowercaseHex(hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Random, GivesFreshBytesOfTheAskedLength) {
    EXPECT_TRUE(randomBytes(0).empty());
    std::set<std::vector<std::uint8_t>> seen;
    // The set drops duplicates, so it reaches 32 only if no two draws of 16 bytes were equal.
    for (int round = 0; round < 32; ++round) seen.insert(randomBytes(16));
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_EQ(randomBytes(100000).size(), 100000u);
}

TEST(ByteEncoding, Base64RoundTripsEveryTailLength) {
    // The rows leave 0, 1 or 2 bytes after the last group of three: "foob" is 3 + 1 bytes and so
    // ends in two padding signs. The last row yields the values 62, 63, 62, 63, the two digits in
    // which the alphabets differ.
    const struct {
        const char* plain;
        const char* standard;
        const char* url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.standard);
        EXPECT_EQ(base64Encode(testCase.plain), testCase.standard);
        EXPECT_EQ(base64urlEncode(testCase.plain), testCase.url);
        EXPECT_EQ(base64Decode(testCase.standard), bytes(testCase.plain));
        EXPECT_EQ(base64urlDecode(testCase.url), bytes(testCase.plain));
        // Full padding is accepted in the URL form too. "Zg" has length 2 and gets (4 - 2) % 4 = 2
        // signs; "Zm9v" has length 4, where the outer % 4 turns 4 into 0.
        EXPECT_EQ(base64urlDecode(std::string(testCase.url) +
                                  std::string((4 - std::string_view(testCase.url).size() % 4) % 4, '=')),
                  bytes(testCase.plain));
    }
    const auto random = randomBytes(1000);
    EXPECT_EQ(base64Decode(base64Encode(random)), random);
    EXPECT_EQ(base64urlDecode(base64urlEncode(random)), random);
}

TEST(ByteEncoding, RefusesMalformedText) {
    // The standard form insists on exact padding at the very end, its own alphabet and no white
    // space, not even a final newline.
    for (const char* text : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Z===", "Zg==Zg==", "Zm=v", "-_-_", "Zm9v="}) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
    }
    // Padding may be left out here but not given in part: "Zg" and "Zg==" decode, "Zg=" does not.
    // One digit left over, as in "Zm9vY", holds 6 bits and cannot make a byte.
    for (const char* text : {"Z", "+/+/", "Zg=", "Zm9vY", "Zm9v=", "Zm 9"}) {
        EXPECT_EQ(base64urlDecode(text), std::nullopt) << text;
    }
}

TEST(ByteEncoding, LowercaseHex) {
    const std::vector<std::uint8_t> data = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(lowercaseHex(data), "000fa0ff");
}

}  // namespace
}  // namespace tovu::platform
