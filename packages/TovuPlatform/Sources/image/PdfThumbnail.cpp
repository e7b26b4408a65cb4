/*
 * Renders page 0 through the PDF module at a resolution worked out from its crop box, then has the
 * picture module scale the result to the exact size.
 */
#include "TovuPlatform/image/PdfThumbnail.h"

#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuPlatform/libraries/MediaModules.h"

#include <algorithm>

namespace tovu::platform {

std::optional<Image> pdfThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    const auto* functions = detail::availablePdfModule();
    if (!functions) {
        return std::nullopt;
    }
    // Closes the document on every return below, and does nothing when opening failed.
    struct Closer {
        const modules::PdfFunctions& functions;
        modules::PdfDocumentHandle* document;
        ~Closer() {
            if (document) functions.close(document);
        }
    } opened{*functions, functions->open(file.c_str())};
    if (!opened.document || functions->pageCount(opened.document) < 1) {
        return std::nullopt;
    }
    const auto box = functions->cropBox(opened.document, 0);
    if (!box) {
        return std::nullopt;
    }
    const double longer = std::max(box->width, box->height);
    // Written as a negation so that a NaN length is refused too, before it is divided by.
    if (!(longer > 0)) {
        return std::nullopt;
    }
    // Points are 1/72 inch; the page comes out about `pixels` long and is then fitted exactly.
    const double resolution = 72.0 * pixels / longer;
    auto rendered = functions->render(opened.document, 0, resolution, resolution, -1, -1);
    if (!rendered) {
        return std::nullopt;
    }
    return scaledToFit(Image{rendered->width, rendered->height, std::move(rendered->rgba)}, pixels);
}

}  // namespace tovu::platform
