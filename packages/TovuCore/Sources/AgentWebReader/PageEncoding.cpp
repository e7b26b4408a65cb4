/*
 * Finds which encoding a page's bytes are in and turns them into UTF-8 text. The table of labels
 * and the scan of the page's first bytes each yield at most one candidate, a pair of views of
 * string literals that can be copied freely and outlives the page. Decoding then tries the
 * candidates strictly in a fixed order, where a failed strict decode means "try the next" and not
 * an error. Only after the strict tries does a decode that replaces bad bytes come into play. The
 * one shared state is the label table, built on first use and only read afterwards.
 */
#include "TovuCore/AgentWebReader/PageEncoding.h"

#include "TovuPlatform/text/Charsets.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu {
namespace {

// How far into an HTML page a meta element declaring its encoding is looked for.
constexpr std::size_t prescanWindow = 1024;
// A body cut by the limit in the middle of a character leaves at most this many replaced scalars.
constexpr std::size_t toleratedTrailingReplacements = 4;

// The encodings the code below compares with or returns by itself. For UTF-8 the converter is
// never used: the decoding methods and the mark's branch test for this value first and go to the
// platform's UTF-8 functions.
constexpr PageEncoding utf8{"UTF-8", "UTF-8"};
constexpr PageEncoding utf16BE{"UTF-16BE", "UTF-16BE"};
constexpr PageEncoding utf16LE{"UTF-16LE", "UTF-16LE"};
constexpr PageEncoding windows1252{"windows-1252", "windows-1252"};

// One row of the label table. Labels must be written in lower case, as forLabel() folds only its
// argument, and may be no longer than the 32 bytes it accepts.
struct Labelled {
    PageEncoding encoding;
    std::vector<std::string_view> labels;
};

// The web's labels of each encoding this reader decodes, with ICU's converter for it. GBK is
// decoded as gb18030, its superset, as browsers do; Big5 as Big5-HKSCS; EUC-KR as windows-949.
const std::unordered_map<std::string_view, PageEncoding>& labels() {
    // Built once, at the first call, which the language makes safe between threads, and never
    // destroyed, so a lookup while the program shuts down still finds it.
    static const std::unordered_map<std::string_view, PageEncoding>& table =
        *new std::unordered_map<std::string_view, PageEncoding>([] {
            // Two rows may share a converter and stay different encodings, since equality compares
            // the name too: "gbk" and "gb18030" both decode with gb18030 but give unequal values.
            const std::vector<Labelled> encodings{
                {utf8, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
                {{"IBM866", "ibm-866"}, {"866", "cp866", "csibm866", "ibm866"}},
                {{"ISO-8859-2", "ISO-8859-2"},
                 {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
                  "l2", "latin2"}},
                {{"ISO-8859-3", "ISO-8859-3"},
                 {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
                  "l3", "latin3"}},
                {{"ISO-8859-4", "ISO-8859-4"},
                 {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
                  "l4", "latin4"}},
                {{"ISO-8859-5", "ISO-8859-5"},
                 {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
                  "iso_8859-5:1988"}},
                {{"ISO-8859-6", "ISO-8859-6"},
                 {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
                  "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
                  "iso_8859-6:1987"}},
                {{"ISO-8859-7", "ISO-8859-7"},
                 {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
                  "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
                {{"ISO-8859-8", "ISO-8859-8"},
                 {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
                  "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
                {{"ISO-8859-8-I", "ISO-8859-8"}, {"csiso88598i", "iso-8859-8-i", "logical"}},
                {{"ISO-8859-10", "ISO-8859-10"},
                 {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
                {{"ISO-8859-13", "ISO-8859-13"}, {"iso-8859-13", "iso8859-13", "iso885913"}},
                {{"ISO-8859-14", "ISO-8859-14"}, {"iso-8859-14", "iso8859-14", "iso885914"}},
                {{"ISO-8859-15", "ISO-8859-15"},
                 {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
                {{"KOI8-R", "KOI8-R"}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
                {{"KOI8-U", "KOI8-U"}, {"koi8-ru", "koi8-u"}},
                {{"macintosh", "macintosh"}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
                {{"windows-874", "windows-874"},
                 {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
                {{"windows-1250", "windows-1250"}, {"cp1250", "windows-1250", "x-cp1250"}},
                {{"windows-1251", "windows-1251"}, {"cp1251", "windows-1251", "x-cp1251"}},
                {windows1252,
                 {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
                  "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
                  "x-cp1252"}},
                {{"windows-1253", "windows-1253"}, {"cp1253", "windows-1253", "x-cp1253"}},
                {{"windows-1254", "windows-1254"},
                 {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
                  "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
                {{"windows-1255", "windows-1255"}, {"cp1255", "windows-1255", "x-cp1255"}},
                {{"windows-1256", "windows-1256"}, {"cp1256", "windows-1256", "x-cp1256"}},
                {{"windows-1257", "windows-1257"}, {"cp1257", "windows-1257", "x-cp1257"}},
                {{"windows-1258", "windows-1258"}, {"cp1258", "windows-1258", "x-cp1258"}},
                {{"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
                {{"GBK", "gb18030"},
                 {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                  "x-gbk"}},
                {{"gb18030", "gb18030"}, {"gb18030"}},
                {{"Big5", "Big5-HKSCS"}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
                {{"EUC-JP", "EUC-JP"}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
                {{"ISO-2022-JP", "ISO-2022-JP"}, {"csiso2022jp", "iso-2022-jp"}},
                {{"Shift_JIS", "windows-31j"},
                 {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
                {{"EUC-KR", "windows-949"},
                 {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
                  "ksc5601", "ksc_5601", "windows-949"}},
                {utf16BE, {"unicodefffe", "utf-16be"}},
                {utf16LE, {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
            };
            std::unordered_map<std::string_view, PageEncoding> byLabel;
            // The keys are views of string literals, so they stay valid when the rows are
            // destroyed at the end of this lambda; a label built at run time could not be stored
            // this way. If a label stood in two rows, emplace would keep the first.
            for (const auto& [encoding, names] : encodings) {
                for (const auto name : names) byLabel.emplace(name, encoding);
            }
            return byLabel;
        }());
    return table;
}

bool isASCIIWhitespace(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// Works on ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97), and bytes of 0x80
// and above pass unchanged whether char is signed or not.
char asciiLowercased(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte; }

// Needs `at` to be no greater than text.size(), as the subtraction would wrap otherwise, and
// `lowered` to be in lower case already, since only the text's side is folded.
bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view lowered) {
    if (text.size() - at < lowered.size()) return false;
    for (std::size_t index = 0; index < lowered.size(); ++index) {
        if (asciiLowercased(text[at + index]) != lowered[index]) return false;
    }
    return true;
}

// Whether every U+FFFD of the repaired text lies among its last few scalars.
bool replacementsOnlyAtTheEnd(std::string_view repaired) {
    // Steps back over up to four scalars and searches what is left before them. "ab" and a final
    // U+FFFD leaves nothing to search and passes; a U+FFFD followed by five letters is still in
    // the part searched, so it fails.
    const auto* data = reinterpret_cast<const uint8_t*>(repaired.data());
    int32_t index = static_cast<int32_t>(repaired.size());
    for (std::size_t scalars = 0; index > 0 && scalars < toleratedTrailingReplacements; ++scalars) {
        UChar32 scalar;
        U8_PREV_OR_FFFD(data, 0, index, scalar);
    }
    // The index stands at the start of a scalar here, so the cut cannot split a three-byte U+FFFD
    // and hide it from the search.
    return repaired.substr(0, static_cast<std::size_t>(index)).find("\xEF\xBF\xBD") == std::string_view::npos;
}

// A label as a meta element gives it: as everywhere, but for the one label that names the
// browser's own encoding for private bytes, which a declaration means as Windows-1252.
std::optional<PageEncoding> metaLabel(std::string_view label) {
    while (!label.empty() && isASCIIWhitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && isASCIIWhitespace(label.back())) label.remove_suffix(1);
    // The length test makes this a match of the whole label, where the prefix test alone would
    // also take longer ones.
    if (label.size() == 14 && startsWithCaseless(label, 0, "x-user-defined")) return windows1252;
    return PageEncoding::forLabel(label);
}

// The charset a meta element's content attribute names ("text/html; charset=koi8-r"), read as the
// HTML standard reads it.
std::optional<PageEncoding> encodingInContent(std::string_view content) {
    // Each turn looks at one "charset", and one without "=" after it only moves the search on. In
    // "charset charset=koi8-r" the first, at 0, is followed by a "c", so the search resumes at 8,
    // finds the second and reads "koi8-r" after its "=".
    for (std::size_t at = 0;;) {
        std::size_t found = std::string_view::npos;
        // Written as a sum because content.size() - 7 would wrap for a content shorter than the
        // word.
        for (std::size_t index = at; index + 7 <= content.size(); ++index) {
            if (startsWithCaseless(content, index, "charset")) {
                found = index;
                break;
            }
        }
        if (found == std::string_view::npos) return std::nullopt;
        at = found + 7;
        while (at < content.size() && isASCIIWhitespace(content[at])) ++at;
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && isASCIIWhitespace(content[at])) ++at;
        if (at >= content.size()) return std::nullopt;
        // A quoted value ends at the same kind of quote that opened it. Without that closing quote
        // the whole content names nothing, and the rest is not taken as a label.
        if (content[at] == '"' || content[at] == '\'') {
            const std::size_t close = content.find(content[at], at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return metaLabel(content.substr(at + 1, close - at - 1));
        }
        // An unquoted value ends at white space or a semicolon, so "charset=koi8-r; x" gives
        // "koi8-r".
        std::size_t end = at;
        while (end < content.size() && !isASCIIWhitespace(content[end]) && content[end] != ';') ++end;
        return metaLabel(content.substr(at, end - at));
    }
}

// The HTML standard's prescan, over a window of the page's first bytes.
class Prescan {
public:
    // A page shorter than the window is taken whole. Only a view is kept, so the page's bytes must
    // outlive the scan.
    explicit Prescan(std::string_view bytes) : bytes_(bytes.substr(0, prescanWindow)) {}

    // Each turn starts at an unread byte and moves at least one byte on, which is what ends the
    // loop. In "<meta charset=koi8-r>" the position goes from 0 to 6, meta() reads the attribute
    // and stops at the ">", and KOI8-R is returned. A construct that does not close inside the
    // window ends the scan with none, as nothing after it can be told apart from its inside.
    std::optional<PageEncoding> run() {
        while (at_ < bytes_.size()) {
            if (startsWithCaseless(bytes_, at_, "<!--")) {
                // Ends at the first "-->", whose dashes may be the opening ones.
                const std::size_t end = bytes_.find("-->", at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                // For "<!-->" at 0 the search starts at 2, matches there, and the scan goes on at
                // 5.
                at_ = end + 3;
                continue;
            }
            // The byte after the name must end it, so "<metadata" is not taken for a meta element.
            // It falls to the branch for other tags, as does a bare "<meta>", which has no
            // attributes to read.
            if (startsWithCaseless(bytes_, at_, "<meta") && at_ + 5 < bytes_.size() &&
                (isASCIIWhitespace(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
                at_ += 6;
                const auto found = meta();
                if (!found) return std::nullopt;  // the window ended inside the element
                if (*found) return **found;
                // The position is still on the element's ">", which the next turn passes as an
                // ordinary byte. A meta element that declares nothing thus leaves the search open
                // for a later one.
                continue;
            }
            if (bytes_[at_] == '<' && at_ + 1 < bytes_.size()) {
                const char next = bytes_[at_ + 1];
                const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
                // Only "</" and a letter make an end tag. Something like "</3" goes to the branch
                // below, which skips to the next ">".
                const bool endLetter = next == '/' && at_ + 2 < bytes_.size() &&
                                       ((bytes_[at_ + 2] >= 'a' && bytes_[at_ + 2] <= 'z') ||
                                        (bytes_[at_ + 2] >= 'A' && bytes_[at_ + 2] <= 'Z'));
                if (letter || endLetter) {
                    // Another tag: its attributes are read only to be stepped over.
                    at_ += endLetter ? 2 : 1;
                    while (at_ < bytes_.size() && !isASCIIWhitespace(bytes_[at_]) && bytes_[at_] != '>') ++at_;
                    // Reading the attributes properly, and not just looking for ">", keeps quoted
                    // markup from being taken for real: the meta in <a title="<meta
                    // charset=koi8-r>"> is part of a value and declares nothing.
                    for (;;) {
                        const auto attribute = nextAttribute();
                        if (!attribute) return std::nullopt;
                        if (!*attribute) break;
                    }
                    // nextAttribute() leaves the position on the tag's ">", so it is passed here.
                    ++at_;
                    continue;
                }
                // A doctype, a processing instruction or a malformed end tag runs to the first
                // ">", with no regard to quotes.
                if (next == '!' || next == '/' || next == '?') {
                    const std::size_t end = bytes_.find('>', at_ + 1);
                    if (end == std::string_view::npos) return std::nullopt;
                    at_ = end + 1;
                    continue;
                }
            }
            // Plain text, or a "<" that opens nothing known, is passed one byte at a time.
            ++at_;
        }
        return std::nullopt;
    }

private:
    // Both parts are lowered as they are read, so meta() can compare them with lower-case literals
    // directly.
    struct Attribute {
        std::string name, value;
    };

    // The next attribute of the tag being read; none inside when the tag ends (at its ">"); none
    // outside when the window ends first.
    std::optional<std::optional<Attribute>> nextAttribute() {
        while (at_ < bytes_.size() && (isASCIIWhitespace(bytes_[at_]) || bytes_[at_] == '/')) ++at_;
        // The outer none tells callers to give up the whole scan, while the inner none below only
        // ends this tag; mixing them up would either stop the search early or read past a tag.
        if (at_ >= bytes_.size()) return std::nullopt;
        // The ">" is not consumed, so asking again at the end of a tag gives the same answer.
        if (bytes_[at_] == '>') return std::optional<Attribute>();
        Attribute attribute;
        for (;; ++at_) {
            if (at_ >= bytes_.size()) return std::nullopt;
            const char byte = bytes_[at_];
            // An "=" ends the name only once there is one. As the first byte it belongs to the
            // name, so "=x" is an attribute called "=x" without a value.
            if (byte == '=' && !attribute.name.empty()) {
                ++at_;
                return value(std::move(attribute));
            }
            // White space ends the name but not yet the attribute, as "charset = koi8-r" still has
            // its value to come.
            if (isASCIIWhitespace(byte)) break;
            // An attribute without a value. The position stays on the "/" or ">", and the next
            // call skips the one or reports the other.
            if (byte == '/' || byte == '>') return std::optional<Attribute>(std::move(attribute));
            attribute.name.push_back(asciiLowercased(byte));
        }
        while (at_ < bytes_.size() && isASCIIWhitespace(bytes_[at_])) ++at_;
        if (at_ >= bytes_.size()) return std::nullopt;
        // The byte found after the white space starts the next attribute, so it is left unread.
        if (bytes_[at_] != '=') return std::optional<Attribute>(std::move(attribute));
        ++at_;
        return value(std::move(attribute));
    }

    // Starts just after the "=" and completes the attribute passed in. On return the position is
    // after a closing quote, or on the white space or ">" that ended an unquoted value.
    std::optional<std::optional<Attribute>> value(Attribute attribute) {
        while (at_ < bytes_.size() && isASCIIWhitespace(bytes_[at_])) ++at_;
        if (at_ >= bytes_.size()) return std::nullopt;
        const char first = bytes_[at_];
        // Inside quotes only the same quote ends the value; white space, ">" and the other quote
        // are part of it.
        if (first == '"' || first == '\'') {
            for (++at_;; ++at_) {
                if (at_ >= bytes_.size()) return std::nullopt;
                if (bytes_[at_] == first) {
                    ++at_;
                    return std::optional<Attribute>(std::move(attribute));
                }
                attribute.value.push_back(asciiLowercased(bytes_[at_]));
            }
        }
        // In "charset=>" the value is empty and the ">" is left to end the tag at the next call.
        if (first == '>') return std::optional<Attribute>(std::move(attribute));
        // A slash does not end an unquoted value: "charset=utf-8/>" gives "utf-8/", which is no
        // known label, so that element declares nothing.
        for (;; ++at_) {
            if (at_ >= bytes_.size()) return std::nullopt;
            if (isASCIIWhitespace(bytes_[at_]) || bytes_[at_] == '>')
                return std::optional<Attribute>(std::move(attribute));
            attribute.value.push_back(asciiLowercased(bytes_[at_]));
        }
    }

    // A meta element's attributes, read after its name: the encoding it declares (the inner
    // none when it declares none it can be taken by), or none when the window ends inside it.
    std::optional<std::optional<PageEncoding>> meta() {
        // The names met so far. When an attribute is repeated the first one counts and later ones
        // are ignored.
        std::vector<std::string> seen;
        bool gotPragma = false;
        // Unset until an attribute offers a charset, then whether that charset depends on
        // http-equiv. The decision waits for the end of the tag because http-equiv may come after
        // content.
        std::optional<bool> needPragma;
        std::optional<PageEncoding> charset;
        for (;;) {
            auto attribute = nextAttribute();
            if (!attribute) return std::nullopt;
            if (!*attribute) break;
            auto& [name, value] = **attribute;
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            if (name == "http-equiv") {
                if (value == "content-type") gotPragma = true;
            } else if (name == "content") {
                // A charset already found is kept, so content never overrides a charset attribute
                // that named a known encoding.
                if (!charset) {
                    if (auto found = encodingInContent(value)) {
                        charset = found;
                        needPragma = true;
                    }
                }
            } else if (name == "charset") {
                // The charset attribute replaces what content gave, and lifts the need for
                // http-equiv. An unknown label stores none here.
                charset = metaLabel(value);
                needPragma = false;
            }
        }
        // A content of "text/html; charset=koi8-r" without http-equiv="content-type" ends here as
        // the inner none, and run() goes on to the next element.
        if (!needPragma || (*needPragma && !gotPragma) || !charset) return std::optional<PageEncoding>();
        // A page that reached this point as bytes is not UTF-16, whatever it says.
        if (*charset == utf16BE || *charset == utf16LE) return std::optional<PageEncoding>(utf8);
        return std::optional<PageEncoding>(charset);
    }

    std::string_view bytes_;
    // The next unread byte, shared by all the reading methods. It may reach the window's size, so
    // every read tests it first.
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PageEncoding> PageEncoding::forLabel(std::string_view label) {
    while (!label.empty() && isASCIIWhitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && isASCIIWhitespace(label.back())) label.remove_suffix(1);
    // The limit bounds the copy made below for a label of any length a page or server sends. The
    // longest label in the table has 19 bytes, so none is lost.
    if (label.empty() || label.size() > 32) return std::nullopt;
    std::string lowered;
    for (const char byte : label) lowered.push_back(asciiLowercased(byte));
    const auto found = labels().find(lowered);
    if (found == labels().end()) return std::nullopt;
    // The result is copied out and its views point at literals, so it does not depend on the local
    // lowered string.
    return found->second;
}

// The three marks differ in their first byte, so the order of the tests does not matter, and input
// shorter than a mark does not match it. The length returned is what decodedPage() cuts off.
std::optional<std::pair<PageEncoding, std::size_t>> PageEncoding::byteOrderMark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::pair{utf8, std::size_t{3}};
    if (bytes.starts_with("\xFE\xFF")) return std::pair{utf16BE, std::size_t{2}};
    if (bytes.starts_with("\xFF\xFE")) return std::pair{utf16LE, std::size_t{2}};
    return std::nullopt;
}

std::optional<PageEncoding> PageEncoding::declaredInMeta(std::string_view bytes) { return Prescan(bytes).run(); }

std::optional<std::string> PageEncoding::decoded(std::string_view bytes) const {
    // Well-formed input is returned as it is. Otherwise the text is repaired and accepted only if
    // the damage lies in its last four scalars, as when the size limit cuts a character; a bad
    // byte earlier gives none, which sends decodedPage() on to its next candidate.
    if (*this == utf8) {
        if (platform::isWellFormedUTF8(bytes)) return std::string(bytes);
        std::string repaired = platform::repairedUTF8(bytes);
        if (replacementsOnlyAtTheEnd(repaired)) return repaired;
        return std::nullopt;
    }
    return platform::decodedByConverter(bytes, converter, platform::InvalidBytes::cutEndReplaced);
}

std::optional<std::string> PageEncoding::decodedReplacing(std::string_view bytes) const {
    if (*this == utf8) return platform::repairedUTF8(bytes);
    return platform::decodedByConverter(bytes, converter, platform::InvalidBytes::replaced);
}

std::optional<std::string> PageEncoding::decodedPage(std::string_view bytes,
                                                     const std::optional<std::string>& transportCharset, bool html) {
    // A mark settles the matter: neither the server's charset nor a meta element is looked at, and
    // bad sequences are replaced instead of leading to another encoding.
    if (const auto mark = byteOrderMark(bytes)) {
        const std::string_view text = bytes.substr(mark->second);
        if (mark->first == utf8) return platform::repairedUTF8(text);
        return platform::decodedByConverter(text, mark->first.converter, platform::InvalidBytes::replaced);
    }
    // The first encoding the page names besides UTF-8, for a body that is text in none of them.
    std::optional<PageEncoding> named;
    // Notes the encoding before decoding, so it is remembered even when the strict decode fails.
    // The server's charset is tried before the meta element's and so takes the place first. UTF-8
    // is not noted, as it gets its own try below.
    const auto tried = [&](const std::optional<PageEncoding>& encoding) -> std::optional<std::string> {
        if (!encoding) return std::nullopt;
        if (!named && *encoding != utf8) named = encoding;
        return encoding->decoded(bytes);
    };
    if (transportCharset) {
        if (auto text = tried(forLabel(*transportCharset))) return text;
    }
    if (html) {
        if (auto text = tried(declaredInMeta(bytes))) return text;
    }
    // Comes before the fallback to the named encoding. A page labelled "sjis" that fails as
    // Shift_JIS but is well-formed UTF-8 is returned here; if it fails here too, it is read as
    // Shift_JIS with its bad bytes replaced.
    if (auto text = utf8.decoded(bytes)) return text;
    // A page in the encoding it names may still hold a stray byte that is no character of it; a
    // browser reads it in that encoding all the same, the byte a U+FFFD, and so does this.
    if (named) return named->decodedReplacing(bytes);
    // A body that is not UTF-8 well before its end is most likely in the web's old default.
    return windows1252.decoded(bytes);
}

}  // namespace tovu
