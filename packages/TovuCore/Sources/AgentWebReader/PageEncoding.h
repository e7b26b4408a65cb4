#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovu {

// Which encoding a fetched page's bytes are in, decided as a browser decides it, and the page
// decoded in it. Pure, any thread.
//
// Contract:
// - Labels are read as the web reads them: ASCII white space around them ignored, letter case
//   ignored, each of the web's names for an encoding taken to that encoding ("latin1",
//   "iso-8859-1" and "ascii" are windows-1252, "gb2312" is GBK, "sjis" is Shift_JIS, "utf-16" is
//   UTF-16LE). Any other label, and the labels of encodings this reader does not decode
//   ("replacement", "x-user-defined", ISO-8859-16), name none; "x-user-defined" in a meta element
//   means Windows-1252.
// - A byte order mark (UTF-8, UTF-16BE, UTF-16LE) wins over every label: the page is that
//   encoding, the mark is not text, and a sequence that is not text becomes U+FFFD.
// - Then the charset the server named, when it names an encoding the body decodes in.
// - Then, for HTML, the first <meta charset> or <meta http-equiv="Content-Type" content="...;
//   charset=..."> among the first 1,024 bytes, found by the HTML standard's prescan (comments and
//   other tags' attributes are skipped; a UTF-16 label there means UTF-8), when the body decodes
//   in it.
// - Then UTF-8 when the body is UTF-8 (unless the only bytes that are not UTF-8 are a character
//   cut at the very end). Else the first encoding the server or the meta named besides UTF-8,
//   each sequence that is no character of it a U+FFFD, as a browser reads it; else Windows-1252.
//   None when nothing decodes.
// - Decoding in a named encoding is strict, except that a character cut at the very end (a body
//   cut at the size limit) becomes one U+FFFD.
struct PageEncoding {
    // The encoding's name as the web's standard writes it ("windows-1252", "Shift_JIS").
    std::string_view name;
    // The ICU converter that decodes it.
    std::string_view converter;

    friend bool operator==(const PageEncoding&, const PageEncoding&) = default;

    static std::optional<PageEncoding> forLabel(std::string_view label);
    // The encoding a byte order mark at the start names, and the mark's length.
    static std::optional<std::pair<PageEncoding, std::size_t>> byteOrderMark(std::string_view bytes);
    // The encoding the first 1,024 bytes of an HTML page declare in a meta element.
    static std::optional<PageEncoding> declaredInMeta(std::string_view bytes);

    // The page's text by the rules above; `transportCharset` is the Content-Type's charset.
    static std::optional<std::string> decodedPage(std::string_view bytes,
                                                  const std::optional<std::string>& transportCharset, bool html);

    // The bytes in this encoding, strictly but for a character cut at the very end.
    std::optional<std::string> decoded(std::string_view bytes) const;
    // The bytes in this encoding, each sequence that is no character of it a U+FFFD.
    std::optional<std::string> decodedReplacing(std::string_view bytes) const;
};

}  // namespace tovu
