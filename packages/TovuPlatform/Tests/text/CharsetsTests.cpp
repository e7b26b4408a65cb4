/*
 * Checks the two ways to decode bytes to UTF-8: by charset name, where any invalid byte fails the
 * whole text, and by converter name, where the caller picks what invalid bytes do. In both, an
 * unknown name gives no value, while empty input under a known name gives an empty string.
 */
#include "TovuPlatform/text/Charsets.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(Charsets, DecodesStrictlyByIANANameOrAlias) {
    const struct {
        const char* charset;
        // Kept as std::string so that a row can hold arbitrary bytes; the expected text is spelled
        // out as UTF-8 bytes.
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"latin1", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"Windows-1252", "\x80 \x93quoted\x94", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"UTF-8", "cut \xC3", std::nullopt},
        {"utf-8", "bad \xFF here", std::nullopt},
        {"Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"shift_jis", "\x93", std::nullopt},
        {"iso-8859-7", "\xE1", "\xCE\xB1"},
        {"US-ASCII", "plain", "plain"},
        {"us-ascii", "\xE9", std::nullopt},
        {"x-no-such-charset", "plain", std::nullopt},
        {"", "plain", std::nullopt},
        {"utf-8", "", ""},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(decodedStrictly(test.bytes, test.charset), test.text) << test.charset << " " << test.bytes;
    }
    // An alias with punctuation and a year is still a known name.
    EXPECT_TRUE(isKnownCharset("ISO_8859-1:1987"));
    EXPECT_FALSE(isKnownCharset("x-no-such-charset"));
}

TEST(Charsets, DecodesByConverterNameRefusingCuttingOrReplacing) {
    const struct {
        const char* converter;
        std::string bytes;
        // With cutEndReplaced only a character cut off by the end of the input is replaced: after
        // 93 FA, a lone 96 becomes U+FFFD, but FF FF still fails the text. With replaced, bad
        // bytes anywhere are: in FF 81 20 both FF and 81 turn into U+FFFD and the space survives.
        InvalidBytes invalid;
        std::optional<std::string> text;
    } cases[] = {
        {"gb18030", "\xD6\xD0\xCE\xC4", InvalidBytes::refused, "\u4E2D\u6587"},
        {"windows-31j", "\x93\xFA\x96", InvalidBytes::refused, std::nullopt},
        {"windows-31j", "\x93\xFA\x96", InvalidBytes::cutEndReplaced, "\u65E5\uFFFD"},
        {"windows-31j", "\x93\xFA\xFF\xFF", InvalidBytes::cutEndReplaced, std::nullopt},
        {"UTF-16LE",
         std::string("a\0\x00\xD8"
                     "b\0",
                     6),
         InvalidBytes::replaced,
         "a\uFFFD"
         "b"},
        {"UTF-16LE", std::string("a\0b", 3), InvalidBytes::refused, std::nullopt},
        // A legacy encoding replaces with U+FFFD too, not with its substitution control character.
        {"windows-31j", "a\xFF\x81 b", InvalidBytes::replaced, "a\uFFFD\uFFFD b"},
        {"ISO-8859-8",
         "a\xC1"
         "b",
         InvalidBytes::replaced, "a\uFFFDb"},
        {"x-no-such-converter", "plain", InvalidBytes::replaced, std::nullopt},
        {"ibm-866", "", InvalidBytes::refused, ""},
    };
    for (const auto& test : cases) {
        // The UTF-16LE rows pass explicit lengths because their zero bytes would end a plain
        // literal; three bytes leave half a unit, which refused rejects.
        EXPECT_EQ(decodedByConverter(test.bytes, test.converter, test.invalid), test.text) << test.converter;
    }
}

}  // namespace
}  // namespace tovu::platform
