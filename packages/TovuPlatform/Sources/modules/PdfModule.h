#pragma once

#include "TovuPlatform/modules/PictureModule.h"

#include <cstdint>
#include <optional>
#include <string>

// What the PDF adapters (pdf/PdfDocument.h, image/PdfThumbnail.h) ask of poppler, behind one
// table of functions in a module of its own (tovu-pdf), opened when a PDF is first read: poppler
// and what it brings cost milliseconds of every start that most starts never use. Headers only,
// shared by the adapters and the module; the module links nothing of ours.
//
// Contract:
// - open gives none for anything that is not a readable PDF (not one, damaged beyond reading,
//   locked with a password); a document it gives is closed with close, and used by one thread at
//   a time.
// - Page text comes in reading order, as pdftotext prints it by default, without a form feed.
// - The library's complaints go to the function last given to setMessages (none: nowhere).
// - Nothing throws.
namespace tovu::platform::modules {

struct PdfDocumentHandle;

struct PdfBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct PdfFunctions {
    // The layout of this table; a module built for another is refused.
    static constexpr std::uint32_t currentVersion = 1;
    std::uint32_t version = currentVersion;

    void (*setMessages)(void (*sink)(const std::string& message));
    PdfDocumentHandle* (*open)(const char* path);
    void (*close)(PdfDocumentHandle* document);
    int (*pageCount)(const PdfDocumentHandle* document);
    // The page's text and its crop box, in PDF points; none for a page that cannot be read.
    // `index` must be below pageCount.
    std::optional<std::string> (*pageText)(const PdfDocumentHandle* document, int index);
    std::optional<PdfBox> (*cropBox)(const PdfDocumentHandle* document, int index);
    // The page drawn antialiased on opaque white paper at `xres` by `yres` dots per inch, as
    // RGBA: the `width` by `height` pixels from its top left corner, or the whole page when they
    // are -1. None when drawing fails or gives less than was asked.
    std::optional<Pixels> (*render)(const PdfDocumentHandle* document, int index, double xres, double yres, int width,
                                    int height);
};

// The module's one exported symbol, an extern "C" function without arguments that returns the
// table.
inline constexpr const char* pdfFunctionsEntry = "tovu_pdf_functions";

}  // namespace tovu::platform::modules
