#pragma once

#include "TovuCore/AgentFiles/PDFTextRead.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tovu {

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
    static constexpr int maximumCharacters = pdfTextMaximumCharacters;

    // The PDF open on `descriptor` (the caller keeps it); `path` is only copied into the result.
    static std::optional<PDFTextRead> read(int descriptor, const std::string& path, int startPage,
                                           int maximumCharacters);
    static std::optional<PDFTextRead> read(const std::filesystem::path& file, const std::string& path, int startPage,
                                           int maximumCharacters);
    // The descriptor form above, to bind as VaultFileStoreOptions::readPDF.
    static PDFTextReading reading();
};

}  // namespace tovu
