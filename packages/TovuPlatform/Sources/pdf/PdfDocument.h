#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovu::platform {

// A PDF document opened for reading its text.
//
// Contract:
// - open() gives none for anything that is not a readable PDF: not a PDF, damaged beyond
//   reading, or locked with a password. It never throws for the file's content.
// - The descriptor form reads the file that descriptor has open (through /proc/self/fd), so a
//   caller that checked a file and holds it open reads exactly that file, whatever its path
//   names by now. The descriptor stays the caller's.
// - Page text comes in reading order, as pdftotext prints it by default, without the page's form
//   feed. The library's complaints about damaged files go to the log ("pdf", debug level).
// - Not thread-safe: one document, one thread at a time.
class PdfDocument {
public:
    static std::optional<PdfDocument> open(int descriptor);
    static std::optional<PdfDocument> open(const std::filesystem::path& file);

    ~PdfDocument();
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;

    int pageCount() const;
    // The text of page `index` (from 0); none when the page cannot be read.
    std::optional<std::string> pageText(int index) const;

private:
    struct Loaded;
    explicit PdfDocument(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> loaded_;
};

}  // namespace tovu::platform
