#include "TovuPlatform/pdf/PdfDocument.h"

#include "TovuPlatform/log/Logger.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstring>

#include <mutex>

namespace tovu::platform {
namespace {

void routeMessages() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        poppler::set_debug_error_function(
            [](const std::string& message, void*) {
                static const Logger* const log = new Logger("app.tovu.mac", "pdf");
                log->debug("{}", publicValue(message));
            },
            nullptr);
    });
}

// Larger bitmaps are refused rather than drawn.
constexpr int largestSide = 16384;

}  // namespace

struct PdfDocument::Loaded {
    std::unique_ptr<poppler::document> document;
};

PdfDocument::PdfDocument(std::unique_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

std::optional<PdfDocument> PdfDocument::open(const std::filesystem::path& file) {
    routeMessages();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return std::nullopt;
    return PdfDocument(std::make_unique<Loaded>(Loaded{std::move(document)}));
}

std::optional<PdfDocument> PdfDocument::open(int descriptor) {
    return open(std::filesystem::path("/proc/self/fd") / std::to_string(descriptor));
}

int PdfDocument::pageCount() const { return loaded_->document->pages(); }

std::optional<std::string> PdfDocument::pageText(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const std::unique_ptr<poppler::page> page(loaded_->document->create_page(index));
    if (!page) return std::nullopt;
    const auto text = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return std::string(text.begin(), text.end());
}

std::optional<PdfDocument::Box> PdfDocument::cropBox(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const std::unique_ptr<poppler::page> page(loaded_->document->create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    return Box{box.x(), box.y(), box.width(), box.height()};
}

std::optional<Image> PdfDocument::renderPage(int index, int pixelWidth, int pixelHeight) const {
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > largestSide || pixelHeight > largestSide) return std::nullopt;
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const std::unique_ptr<poppler::page> page(loaded_->document->create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    if (!(box.width() > 0) || !(box.height() > 0)) return std::nullopt;

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    // Resolutions that stretch the crop box over the bitmap; poppler draws the crop box from its
    // top left corner.
    const double xres = 72.0 * pixelWidth / box.width();
    const double yres = 72.0 * pixelHeight / box.height();
    const poppler::image drawn = renderer.render_page(page.get(), xres, yres, 0, 0, pixelWidth, pixelHeight);
    if (!drawn.is_valid() || drawn.width() < pixelWidth || drawn.height() < pixelHeight) return std::nullopt;

    Image image{pixelWidth, pixelHeight, {}};
    image.rgba.resize(static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4);
    const char* rows = drawn.const_data();  // read only: a write would copy the shared buffer first
    for (int y = 0; y < pixelHeight; ++y) {
        const char* source = rows + static_cast<std::size_t>(y) * drawn.bytes_per_row();
        std::uint8_t* target =
            image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelWidth) * 4;
        for (int x = 0; x < pixelWidth; ++x) {
            // ARGB32 is a native-endian word (B, G, R, A in memory here): red and blue swap places.
            // The paper is opaque, so every pixel is too and nothing needs un-premultiplying.
            std::uint32_t word = 0;
            std::memcpy(&word, source + static_cast<std::size_t>(x) * 4, 4);
            word = (word & 0x0000ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16) | 0xff000000u;
            std::memcpy(target + static_cast<std::size_t>(x) * 4, &word, 4);
        }
    }
    return image;
}

}  // namespace tovu::platform
