/*
 * Wraps a PDF document that is opened and read through a table of functions from the separately
 * loaded PDF module. Opening fetches the table first and then a document handle, and both stay
 * together for the life of the object. The page methods check the index against the page count
 * before they pass it on, and drawing gets that check by asking for the crop box.
 */
#include "TovuPlatform/pdf/PdfDocument.h"

#include "TovuPlatform/libraries/MediaModules.h"

namespace tovu::platform {
namespace {

// Larger bitmaps are refused rather than drawn.
constexpr int largestSide = 16384;

}  // namespace

// Owns the handle and closes it through the table that opened it. It must stay behind one
// unique_ptr, since a copy would close the document twice.
struct PdfDocument::Loaded {
    const modules::PdfFunctions& functions;
    modules::PdfDocumentHandle* document;
    ~Loaded() { functions.close(document); }
};

PdfDocument::PdfDocument(std::unique_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
// Defaulted here, where Loaded is complete, because unique_ptr needs the full type to delete it. A
// moved-from document holds null and may only be destroyed or assigned to.
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

std::optional<PdfDocument> PdfDocument::open(const std::filesystem::path& file) {
    const auto* functions = detail::availablePdfModule();
    if (!functions) return std::nullopt;
    auto* document = functions->open(file.c_str());
    if (!document) return std::nullopt;
    return PdfDocument(std::unique_ptr<Loaded>(new Loaded{*functions, document}));
}

std::optional<PdfDocument> PdfDocument::open(int descriptor) {
    // Descriptor 7 becomes the path "/proc/self/fd/7".
    return open(std::filesystem::path("/proc/self/fd") / std::to_string(descriptor));
}

int PdfDocument::pageCount() const { return loaded_->functions.pageCount(loaded_->document); }

std::optional<std::string> PdfDocument::pageText(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    return loaded_->functions.pageText(loaded_->document, index);
}

std::optional<PdfDocument::Box> PdfDocument::cropBox(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const auto box = loaded_->functions.cropBox(loaded_->document, index);
    if (!box) return std::nullopt;
    return Box{box->x, box->y, box->width, box->height};
}

std::optional<Image> PdfDocument::renderPage(int index, int pixelWidth, int pixelHeight) const {
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > largestSide || pixelHeight > largestSide) return std::nullopt;
    const auto box = cropBox(index);
    // Written as a negated comparison so that a NaN side is refused too, before it is divided by.
    if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
    // Resolutions that stretch the crop box over the bitmap; poppler draws the crop box from its
    // top left corner.
    const double xres = 72.0 * pixelWidth / box->width;
    // Each axis has its own resolution, from 72 points to the inch: a box of 612 by 792 points
    // drawn into 1224 by 792 pixels gets 144 across and 72 down.
    const double yres = 72.0 * pixelHeight / box->height;
    auto drawn = loaded_->functions.render(loaded_->document, index, xres, yres, pixelWidth, pixelHeight);
    if (!drawn) return std::nullopt;
    return Image{drawn->width, drawn->height, std::move(drawn->rgba)};
}

}  // namespace tovu::platform
