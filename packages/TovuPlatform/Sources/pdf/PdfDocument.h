#pragma once

#include "TovuPlatform/image/Image.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovu::platform {

// A PDF document opened for reading its text.
//
// Contract:
// - open() gives none for anything that is not a readable PDF: not a PDF, damaged beyond
//   reading, or locked with a password. It never throws for the file's content. poppler lives
//   in the PDF module, loaded at the first open (libraries/MediaModules.h); when it cannot be
//   loaded, open gives none and the reason is logged.
// - The descriptor form reads the file that descriptor has open (through /proc/self/fd), so a
//   caller that checked a file and holds it open reads exactly that file, whatever its path
//   names by now. The descriptor stays the caller's.
// - Page text comes in reading order, as pdftotext prints it by default, without the page's form
//   feed. The library's complaints about damaged files go to the log ("pdf", debug level).
// - Pages are drawn at the size of their crop box: renderPage fills the whole bitmap, opaque
//   white first, antialiased, the crop box stretched over it (its own aspect is the caller's
//   business).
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

    // A page box in PDF points, in the page's own coordinates (origin at the lower left).
    struct Box {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // The crop box of a page; none outside the document.
    std::optional<Box> cropBox(int index) const;
    // The page's crop box drawn into pixelWidth × pixelHeight pixels; none outside the document,
    // for a box without area, a side below 1 or above 16,384 pixels, or when drawing fails.
    std::optional<Image> renderPage(int index, int pixelWidth, int pixelHeight) const;

private:
    struct Loaded;
    explicit PdfDocument(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> loaded_;
};

}  // namespace tovu::platform
