/*
 * Checks P-256 keys and signatures, first against known values and edge cases, then against two
 * independent verifiers. Keys are built from a 32-byte scalar or generated, give their public key
 * as a 65-byte point, and sign to 64 raw bytes that p256Verify takes back. The last test writes
 * keys, messages and signatures to a temporary folder and lets Python's cryptography package and
 * the openssl command check them. Those tools want DER, so the helpers here convert the raw forms.
 */
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::runCommand;
using tovu::testing::TemporaryDirectory;

// Reads two digits at a time. The bound i + 1 < size drops an odd last digit, so "abc" gives the
// single byte 0xab.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The group order n of P-256.
const std::string orderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

TEST(P256SigningKey, RefusesScalarsOutsideOneToOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> raw;
    };
    auto orderMinusOne = fromHex(orderHex);
    // The order ends in 0x51, so taking one from the last byte gives 0x50 with no borrow from the
    // bytes before it. This is the largest scalar accepted.
    orderMinusOne.back() -= 1;
    // A valid scalar d satisfies 1 <= d < n and comes as exactly 32 bytes; the rows sit on or just
    // past those limits.
    const std::vector<Case> refused{
        {"zero", std::vector<std::uint8_t>(32, 0)},
        {"the order n", fromHex(orderHex)},
        {"all ones, above n", std::vector<std::uint8_t>(32, 0xFF)},
        {"31 bytes", std::vector<std::uint8_t>(31, 1)},
        {"33 bytes", std::vector<std::uint8_t>(33, 1)},
        {"empty", {}},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(P256SigningKey key(c.raw), CryptoError) << c.what;
    }
    // Scalars are big-endian, so the number 1 has its one set bit in the last byte.
    std::vector<std::uint8_t> one(32, 0);
    one.back() = 1;
    EXPECT_NO_THROW(P256SigningKey key(one));
    EXPECT_NO_THROW(P256SigningKey key(orderMinusOne));
}

TEST(P256SigningKey, KnownScalarGivesTheGeneratorAndRoundTrips) {
    // d = 1: the public key is the curve's base point G.
    std::vector<std::uint8_t> one(32, 0);
    one.back() = 1;
    P256SigningKey key(one);
    EXPECT_EQ(lowercaseHex(key.publicKeyX963()),
              "04"
              "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
              "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    // The raw form must hold the whole private key: a key rebuilt from it has to arrive at the
    // same public point.
    auto generated = P256SigningKey::generate();
    P256SigningKey restored(generated.rawRepresentation());
    EXPECT_EQ(restored.publicKeyX963(), generated.publicKeyX963());
}

TEST(P256SigningKey, GeneratedKeysAreCompactRepresentable) {
    const auto p = fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    // Of the two points that share an x, one has the smaller y. Without a choice for it about half
    // of the keys would fail here, so fifty passes in a row cannot be luck.
    for (int i = 0; i < 50; ++i) {
        auto point = P256SigningKey::generate().publicKeyX963();
        // The offsets below rely on this layout: the byte 0x04, then 32 bytes of x, then 32 bytes
        // of y.
        ASSERT_EQ(point[0], 0x04);
        // y <= p − y, compared as big-endian numbers: y < p/2 rounded up.
        std::vector<std::uint8_t> y(point.begin() + 33, point.end());
        // Becomes p shifted right by one bit, which is (p - 1) / 2 as p is odd. That is the
        // largest y that still satisfies y <= p - y.
        std::vector<std::uint8_t> half(32, 0);
        unsigned carry = 0;
        for (std::size_t b = 0; b < 32; ++b) {
            // The bit shifted out of one byte becomes the top bit of the next. The first byte 0xff
            // gives 0x7f and carry 1, the second gives 0x1ff >> 1 = 0xff, and the fifth, 0x00 with
            // carry 1, gives 0x80.
            unsigned value = (carry << 8) | p[b];
            half[b] = static_cast<std::uint8_t>(value >> 1);
            carry = value & 1;
        }
        // Vectors compare byte by byte from the front, which for big-endian numbers of equal
        // length is the numeric order.
        EXPECT_LE(y, half) << lowercaseHex(point);
    }
}

TEST(P256SigningKey, SignaturesAreRawAndVerifyOnlyForTheirMessage) {
    auto key = P256SigningKey::generate();
    const std::string text = "tovu-account/1\nsign-in\nchallenge\n";
    std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto signature = key.signature(message);
    auto publicKey = key.publicKeyX963();
    EXPECT_TRUE(p256Verify(publicKey, message, signature));
    EXPECT_NE(key.signature(message), signature) << "ECDSA signatures are randomised";

    // From here one input at a time is spoiled: a bit of the signature, the message's length, the
    // key, the key's length, the signature's length and the point itself. Malformed input must
    // answer false, not throw.
    auto flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(p256Verify(publicKey, message, flipped));
    EXPECT_FALSE(p256Verify(publicKey, message.first(message.size() - 1), signature));
    EXPECT_FALSE(p256Verify(P256SigningKey::generate().publicKeyX963(), message, signature));
    EXPECT_FALSE(p256Verify(std::span(publicKey).first(64), message, signature));
    EXPECT_FALSE(p256Verify(publicKey, message, std::span(signature).first(63)));
    std::vector<std::uint8_t> offCurve(publicKey.begin(), publicKey.end());
    // Byte 64 is the last byte of y. An x has at most two matching y values, so a y changed in its
    // lowest bit no longer lies on the curve.
    offCurve[64] ^= 1;
    EXPECT_FALSE(p256Verify(offCurve, message, signature));
}

// DER of an ECDSA signature from its raw halves, as outside verifiers want it.
std::vector<std::uint8_t> derSignature(std::span<const std::uint8_t> raw) {
    // Writes one half as a DER INTEGER: tag 0x02, length, then the shortest big-endian form that
    // is not read as negative.
    auto integer = [](std::span<const std::uint8_t> half) {
        std::size_t start = 0;
        // Stops one byte before the end, so a half of zeros keeps a byte and body[0] exists.
        while (start + 1 < half.size() && half[start] == 0) {
            ++start;
        }
        std::vector<std::uint8_t> out{0x02};
        std::vector<std::uint8_t> body(half.begin() + static_cast<long>(start), half.end());
        // A set top bit would mean a negative number. A half that begins 00 9a loses its zero
        // above and gets one back here, while one that begins 00 1a stays without.
        if (body[0] & 0x80) {
            body.insert(body.begin(), 0);
        }
        out.push_back(static_cast<std::uint8_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto r = integer(raw.first(32));
    auto s = integer(raw.last(32));
    // One length byte is enough: an integer takes at most 2 + 33 bytes, so the two together reach
    // 70, below the 128 where DER needs a longer length form.
    std::vector<std::uint8_t> der{0x30, static_cast<std::uint8_t>(r.size() + s.size())};
    der.insert(der.end(), r.begin(), r.end());
    der.insert(der.end(), s.begin(), s.end());
    return der;
}

void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(P256SigningKey, ThousandSignaturesVerifyInPythonCryptographyAndOpenSSL) {
    // A missing module fails the test instead of skipping it, so the outside check cannot drop out
    // unnoticed.
    if (!runCommand("python3 -c 'import cryptography' 2>/dev/null").succeeded) {
        FAIL() << "python3-cryptography is missing (scripts/setup installs it)";
    }
    TemporaryDirectory folder;
    std::ofstream lines(folder / "signatures.txt");
    // With set -e the script ends at the first signature openssl refuses, so its last line, "echo
    // all", is reached only if they all verified. The cd lets the commands use bare file names.
    std::string shell = "set -e\ncd '" + folder.path().string() + "'\n";
    // SubjectPublicKeyInfo header of an uncompressed P-256 key, for openssl's DER key input.
    const auto spkiPrefix = fromHex("3059301306072a8648ce3d020106082a8648ce3d030107034200");
    for (int k = 0; k < 10; ++k) {
        auto key = P256SigningKey::generate();
        auto publicKey = key.publicKeyX963();
        std::vector<std::uint8_t> spki = spkiPrefix;
        spki.insert(spki.end(), publicKey.begin(), publicKey.end());
        writeBytes(folder / ("key" + std::to_string(k) + ".der"), spki);
        for (int m = 0; m < 100; ++m) {
            // The length is a random byte times 3, from 0 to 765, so empty messages can occur as
            // well.
            auto message = randomBytes(static_cast<std::size_t>(randomBytes(1)[0]) * 3);
            auto signature = key.signature(message);
            // An empty message leaves two spaces side by side. The Python script therefore splits
            // on ' ', which keeps the empty part, where a plain split() would drop it.
            lines << lowercaseHex(publicKey) << ' ' << lowercaseHex(message) << ' ' << lowercaseHex(signature) << '\n';
            const std::string stem = std::to_string(k) + "-" + std::to_string(m);
            writeBytes(folder / ("m" + stem), message);
            writeBytes(folder / ("s" + stem), derSignature(signature));
            shell += "openssl dgst -sha256 -verify key" + std::to_string(k) + ".der -keyform DER -signature s" + stem +
                     " m" + stem + " >/dev/null\n";
        }
    }
    // Flushes the lines to disk before Python opens the file.
    lines.close();
    const std::string python = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
ok = 0
for line in open(sys.argv[1]):
    pub, msg, sig = (bytes.fromhex(part) for part in line.rstrip('\n').split(' '))
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), pub)
    der = utils.encode_dss_signature(int.from_bytes(sig[:32], 'big'), int.from_bytes(sig[32:], 'big'))
    key.verify(der, msg, ec.ECDSA(hashes.SHA256()))
    ok += 1
print(ok)
)";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before it
    // is run.
    std::ofstream(folder / "verify.py") << python;
    auto checked = runCommand("python3 '" + (folder / "verify.py").string() + "' '" +
                              (folder / "signatures.txt").string() + "' 2>&1");
    EXPECT_TRUE(checked.succeeded) << checked.output;
    // verify raises on a bad signature and ends the script, so the count 1000 (10 keys times 100
    // messages) needs every line to pass. Error output is merged in, so a stray warning fails the
    // comparison too.
    EXPECT_EQ(checked.output, "1000\n");
    std::ofstream(folder / "verify.sh") << shell << "echo all\n";
    auto openssl = runCommand("sh '" + (folder / "verify.sh").string() + "' 2>&1");
    EXPECT_TRUE(openssl.succeeded) << openssl.output;
    EXPECT_EQ(openssl.output, "all\n");
}

}  // namespace
}  // namespace tovu::platform
