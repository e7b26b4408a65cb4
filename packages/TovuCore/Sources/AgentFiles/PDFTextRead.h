#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovu {

// A range of a PDF's pages as plain text (PDFTextReader in TovuAgentMedia makes it).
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

// The bound in characters the agent reads a PDF attachment with.
inline constexpr int pdfTextMaximumCharacters = 40000;

// Reads the PDF open on a descriptor (the caller keeps it) from a start page within a bound on
// characters; `path` is only copied into the result. None for a file that is not a readable PDF.
// The agent library reads no PDF itself, so that a program built on it links no PDF library: the
// program that wants PDF text binds PDFTextReader::reading() (TovuAgentMedia).
using PDFTextReading = std::function<std::optional<PDFTextRead>(int descriptor, const std::string& path, int startPage,
                                                                int maximumCharacters)>;

}  // namespace tovu
