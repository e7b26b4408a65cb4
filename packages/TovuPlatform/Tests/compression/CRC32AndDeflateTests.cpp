/*
 * Checks the CRC-32 against a slow table version written here, and raw deflate output by inflating
 * it again with zlib. The random input comes from fixed seeds, so a failing size fails again on
 * the next run.
 */
#include "TovuPlatform/compression/CRC32.h"
#include "TovuPlatform/compression/Deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <random>
#include <string>

namespace tovu::platform {
namespace {

// The zip CRC-32 spelt out: a 256-entry table of each byte run through eight rounds of shifting
// out the low bit and folding in 0xEDB88320 when it was set, one lookup per byte.
std::uint32_t tableCRC(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t index = 0; index < 256; ++index) {
            std::uint32_t value = index;
            for (int round = 0; round < 8; ++round) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            made[index] = value;
        }
        return made;
    }();
    // The register starts as all ones and is inverted at the end, so empty input gives 0.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char c : bytes) reg = table[(reg ^ static_cast<unsigned char>(c)) & 0xFF] ^ (reg >> 8);
    return ~reg;
}

std::string randomText(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(CRC32Tests, matchesTheTableCRCWhateverThePieces) {
    EXPECT_EQ(CRC32::of(""), 0u);
    EXPECT_EQ(CRC32::of("123456789"), 0xCBF43926u);  // the check value of CRC-32/ISO-HDLC
    std::mt19937 generator(11);
    for (const std::size_t size : {1u, 3u, 255u, 4096u, 100003u}) {
        const auto bytes = randomText(size, static_cast<unsigned>(size));
        CRC32 pieces;
        for (std::size_t at = 0; at < size;) {
            // A piece is 1 to 700 bytes, capped at what is left, so the loop moves on each time;
            // 100,003 bytes take at least 143 updates.
            const std::size_t piece = std::min<std::size_t>(size - at, 1 + generator() % 700);
            pieces.update(std::string_view(bytes).substr(at, piece));
            at += piece;
        }
        EXPECT_EQ(pieces.checksum(), tableCRC(bytes)) << size;
        EXPECT_EQ(CRC32::of(bytes), tableCRC(bytes)) << size;
    }
}

// zlib's raw inflater, the counterpart a zip reader runs.
std::string inflated(const std::string& stream) {
    z_stream z{};
    // Negative window bits make zlib expect a raw stream with no header or checksum, over a 32 KiB
    // window.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    // A stream that is cut short ends the loop too: inflate reports Z_BUF_ERROR once it can make
    // no progress.
    while (status == Z_OK) {
        char buffer[4096];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);  // no header, no trailer
    inflateEnd(&z);
    return out;
}

TEST(DeflateTests, rawStreamsInflateBackToTheInput) {
    std::string repeated;
    while (repeated.size() < 3000000) repeated += "lorem ipsum dolor sit amet ";
    // Empty, tiny, highly repetitive and incompressible input.
    for (const auto& input : {std::string(), std::string("a"), repeated, randomText(200000, 5)}) {
        const auto stream = rawDeflated(input);
        // ASSERT leaves the test here, before the empty optional would be dereferenced below.
        ASSERT_TRUE(stream) << input.size();
        EXPECT_EQ(inflated(*stream), input) << input.size();
    }
    // The text is 111,112 copies of 27 bytes, 3,000,024 in all, so the stream must stay under
    // 30,000 bytes.
    EXPECT_LT(rawDeflated(repeated)->size(), repeated.size() / 100);
}

}  // namespace
}  // namespace tovu::platform
