#include "TovuPlatform/text/AsciiRuns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tovu::platform {
namespace {

// Every text of bytes at the edges of each test (below and at the lowest byte, the stops, the last
// ASCII byte and the first beyond), at every length and offset around the eight-byte steps, gives
// the run a byte-by-byte scan gives.
TEST(AsciiRunsTest, RunsEndWhereAByteByByteScanEndsThem) {
    struct Scanner {
        unsigned char lowest;
        char stop, otherStop;
    };
    const Scanner scanners[] = {{0x20, '"', '\\'}, {0x0E, '\n', '\n'}, {0x80, 'a', 'a'}, {0x00, 'z', 'z'}};
    const unsigned char alphabet[] = {0x00, 0x0A, 0x0D, 0x0E, 0x1F, 0x20, '"', '\\', 'a', 'z', 0x7F, 0x80, 0xC2, 0xFF};
    std::mt19937 random(5);
    for (const Scanner& scanner : scanners) {
        for (int round = 0; round < 20000; ++round) {
            std::string text(random() % 40, 'm');
            // Mostly plain bytes, so that long runs cross several eight-byte steps.
            for (char& byte : text) {
                if (random() % 8 == 0) byte = static_cast<char>(alphabet[random() % std::size(alphabet)]);
            }
            std::size_t expected = 0;
            while (expected < text.size()) {
                const auto byte = static_cast<unsigned char>(text[expected]);
                if (byte >= 0x80 || byte < scanner.lowest || text[expected] == scanner.stop ||
                    text[expected] == scanner.otherStop) {
                    break;
                }
                ++expected;
            }
            ASSERT_EQ(asciiRunLength(text, scanner.lowest, scanner.stop, scanner.otherStop), expected)
                << ::testing::PrintToString(text) << " lowest " << int(scanner.lowest);
        }
    }
}

}  // namespace
}  // namespace tovu::platform
