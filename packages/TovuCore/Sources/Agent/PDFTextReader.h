#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovu {

struct PDFTextRead {
    std::string path;
    int startPage = 1;
    int endPage = 1;
    int pageCount = 0;
    std::string content;
    bool endsMidPage = false;
    bool hasText = false;

    bool isTruncated() const { return endPage < pageCount || endsMidPage; }
    friend bool operator==(const PDFTextRead&, const PDFTextRead&) = default;
};

// Turns a range of a PDF's pages into plain text within a bound on characters, so that a long
// PDF can be read in parts.
//
// Contract:
// - Whole pages from `startPage` (clamped to 1 through the last page), each under a "[page N]"
//   header line and separated by an empty line, until the next page would pass the bound; only
//   the first page of a call is cut, and then `endsMidPage` is set. Characters are grapheme
//   clusters. A page without text reads "[no text on this page]".
// - Pages after the first one that does not fit are never extracted.
// - None for a file that is not a readable PDF (damaged, not a PDF, locked with a password).
struct PDFTextReader {
    static constexpr int maximumCharacters = 40000;

    // The PDF open on `descriptor` (the caller keeps it); `path` is only copied into the result.
    static std::optional<PDFTextRead> read(int descriptor, const std::string& path, int startPage, int maximumCharacters);
    static std::optional<PDFTextRead> read(const std::filesystem::path& file, const std::string& path, int startPage,
                                           int maximumCharacters);
};

}  // namespace tovu
