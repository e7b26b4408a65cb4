/*
 * Feeds raw bytes and charset labels to PageEncoding and compares what comes back with UTF-8 text
 * or a canonical encoding name. Each test is one table of rows and one loop, so a new case is a
 * new row. The rows join ASCII markup to a sample in some encoding; the markup is expected back
 * unchanged, so the sample shows which encoding was chosen. Where several sources of a charset
 * disagree, the expected text spells out the winner.
 */
#include "TovuCore/AgentWebReader/PageEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovu {
namespace {

// "日本語のテキストです" in Shift_JIS, "Привет, мир" in KOI8-R and in windows-1251, "中文网页" in
// GB2312, "Ελληνικά" in ISO-8859-7, each with its UTF-8 text.
const std::string japanese = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7";
// Twenty bytes become ten characters. Five of the second bytes are ASCII values (7B, 65, 4C, 58,
// 67), so a decoder that took them for letters of their own would not give this text.
const std::string japaneseText = "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059";
const std::string russianKOI8 = "\xF0\xD2\xC9\xD7\xC5\xD4\x2C\x20\xCD\xC9\xD2";
// The same words as in KOI8-R. Both encodings have a letter for these high bytes, so a wrong
// choice between them shows up as wrong letters and not as a decoding error.
const std::string russian1251 = "\xCF\xF0\xE8\xE2\xE5\xF2\x2C\x20\xEC\xE8\xF0";
const std::string russianText = "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440";
const std::string chinese = "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3";
const std::string chineseText = "\u4E2D\u6587\u7F51\u9875";
const std::string greek = "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC";
const std::string greekText = "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC";

// ASCII text as UTF-16 of either byte order.
std::string utf16(std::string_view ascii, bool bigEndian) {
    std::string bytes;
    for (const char byte : ascii) {
        // The zero half goes first in big-endian order: 'p' (70) becomes 00 70 there and 70 00
        // otherwise. No byte order mark is added; the rows put FF FE or FE FF in front themselves.
        if (bigEndian) bytes.push_back('\0');
        bytes.push_back(byte);
        if (!bigEndian) bytes.push_back('\0');
    }
    return bytes;
}

TEST(PageEncoding, DecidesAsABrowserDoes) {
    // With 1,100 spaces in front, a meta starts beyond the first 1,024 bytes. If it still counted,
    // C3 A9 would be read as two KOI8-R characters and not as one accented e.
    const std::string filler(1100, ' ');
    const struct {
        const char* name;
        std::string bytes;
        // The label as a header would carry it, capitals and spaces included; nullopt stands for a
        // response that names no charset.
        std::optional<std::string> transport;
        // When false, a meta in the bytes is plain text and has no say in the encoding.
        bool html;
        // Undecodable input costs one U+FFFD and decoding goes on: in 81 20 the 81 cannot pair
        // with a space, so the space survives. A cut is treated alike: the three bytes 93 FA 96
        // give one character and one U+FFFD.
        std::optional<std::string> text;
    } cases[] = {
        // Declared in the page.
        {"meta charset", "<meta charset=\"shift_jis\"><p>" + japanese, std::nullopt, true,
         "<meta charset=\"shift_jis\"><p>" + japaneseText},
        {"meta charset, unquoted and in capitals", "<META CHARSET=Shift_JIS>" + japanese, std::nullopt, true,
         "<META CHARSET=Shift_JIS>" + japaneseText},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">" + russianKOI8,
         std::nullopt, true, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">" + russianText},
        {"http-equiv after content, charset quoted",
         "<meta content='text/html;charset=\"gb2312\"' http-equiv=content-type>" + chinese, std::nullopt, true,
         "<meta content='text/html;charset=\"gb2312\"' http-equiv=content-type>" + chineseText},
        {"content without http-equiv says nothing", "<meta content=\"charset=koi8-r\">" + russian1251, std::nullopt,
         true,
         "<meta content=\"charset=koi8-r\">" + std::string("\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2, \u00EC\u00E8\u00F0")},
        {"a comment and another tag's attribute are skipped",
         "<!-- <meta charset=koi8-r> --><div title='<meta charset=koi8-r>'><meta charset=windows-1251>" + russian1251,
         std::nullopt, true,
         "<!-- <meta charset=koi8-r> --><div title='<meta charset=koi8-r>'><meta charset=windows-1251>" + russianText},
        {"the first meta that declares wins", "<meta charset=iso-8859-7><meta charset=koi8-r>" + greek, std::nullopt,
         true, "<meta charset=iso-8859-7><meta charset=koi8-r>" + greekText},
        {"utf-16 in a meta is UTF-8", "<meta charset=utf-16>caf\xC3\xA9", std::nullopt, true,
         "<meta charset=utf-16>caf\u00E9"},
        {"x-user-defined in a meta is windows-1252", "<meta charset=x-user-defined>\x93q\x94", std::nullopt, true,
         "<meta charset=x-user-defined>\u201Cq\u201D"},
        {"a meta past 1,024 bytes is not seen", filler + "<meta charset=koi8-r>caf\xC3\xA9", std::nullopt, true,
         filler + "<meta charset=koi8-r>caf\u00E9"},
        {"only HTML is looked into", "<meta charset=koi8-r>caf\xC3\xA9", std::nullopt, false,
         "<meta charset=koi8-r>caf\u00E9"},
        // The transport's charset, and labels.
        {"transport wins over meta", "<meta charset=koi8-r>" + russian1251, "windows-1251", true,
         "<meta charset=koi8-r>" + russianText},
        {"latin1 is windows-1252", "\x93quoted\x94 caf\xE9", " Latin1 ", false, "\u201Cquoted\u201D caf\u00E9"},
        {"gb2312 is GBK", chinese, "GB2312", false, chineseText},
        {"a transport charset the body is not in gives way", "<meta charset=koi8-r>" + russianKOI8, "utf-8", true,
         "<meta charset=koi8-r>" + russianText},
        {"unknown labels are ignored", "<meta charset=x-no-such>caf\xC3\xA9", "x-bogus", true,
         "<meta charset=x-no-such>caf\u00E9"},
        {"no label, not UTF-8: windows-1252", "na\xEFve caf\xE9 and more", std::nullopt, true,
         "na\u00EFve caf\u00E9 and more"},
        // Byte order marks win over every label.
        {"UTF-8 BOM under a latin-1 header", "\xEF\xBB\xBF<meta charset=koi8-r>caf\xC3\xA9", "iso-8859-1", true,
         "<meta charset=koi8-r>caf\u00E9"},
        {"UTF-16LE BOM", "\xFF\xFE" + utf16("<p>page</p>", false) + "\xE9", "windows-1252", true, "<p>page</p>\uFFFD"},
        {"UTF-16BE BOM", "\xFE\xFF" + utf16("<p>page</p>", true), std::nullopt, true, "<p>page</p>"},
        // A stray byte that is no character of the encoding the page names.
        {"stray byte under a meta", "<meta charset=shift_jis>" + japanese + "\xFF" + japanese, std::nullopt, true,
         "<meta charset=shift_jis>" + japaneseText + "\uFFFD" + japaneseText},
        {"stray byte under the transport's charset", japanese + "\x81 " + japanese, "Shift_JIS", true,
         japaneseText + "\uFFFD " + japaneseText},
        {"the first encoding named besides UTF-8", "<meta charset=shift_jis>" + japanese + "\xFF", "utf-8", true,
         "<meta charset=shift_jis>" + japaneseText + "\uFFFD"},
        // A character cut at the very end, as the size limit cuts a page.
        {"cut Shift_JIS", "<meta charset=sjis>" + japanese.substr(0, 3), std::nullopt, true,
         "<meta charset=sjis>\u65E5\uFFFD"},
        {"cut UTF-8", "caf\xC3", "utf-8", false, "caf\uFFFD"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(PageEncoding::decodedPage(test.bytes, test.transport, test.html), test.text) << test.name;
    }
}

TEST(PageEncoding, ReadsLabelsAsTheWebDoes) {
    const struct {
        // Matched without regard to capitals or surrounding whitespace, as US-ASCII and the tab
        // before cp1252 show.
        const char* label;
        // nullopt marks a label that must be refused. One hyphen is enough: latin-1 is unknown,
        // while Latin1 is accepted in the table above.
        std::optional<std::string_view> name;
    } cases[] = {
        {"utf8", "UTF-8"},
        {"ascii", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"iso-8859-1", "windows-1252"},
        {"\tcp1252 ", "windows-1252"},
        {"sjis", "Shift_JIS"},
        {"x-sjis", "Shift_JIS"},
        {"gb_2312-80", "GBK"},
        {"koi8", "KOI8-R"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"tis-620", "windows-874"},
        {"iso-8859-9", "windows-1254"},
        {"latin-1", std::nullopt},
        {"replacement", std::nullopt},
        {"iso-2022-kr", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto encoding = PageEncoding::forLabel(test.label);
        // A refused label becomes an empty optional before the comparison, so no name is read
        // through an empty result and a row expecting nullopt can match.
        EXPECT_EQ(encoding ? std::optional(encoding->name) : std::nullopt, test.name) << test.label;
    }
}

}  // namespace
}  // namespace tovu
