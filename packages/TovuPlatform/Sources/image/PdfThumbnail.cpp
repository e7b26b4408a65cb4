#include "TovuPlatform/image/PdfThumbnail.h"

#include "TovuPlatform/image/PictureThumbnail.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tovu::platform {
namespace {

void quietPoppler() {
    static std::once_flag quieted;
    // Damaged files are common and not worth a line on standard error each.
    std::call_once(quieted, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The rendered page as RGBA; poppler's 32-bit pixels are native-endian 0xAARRGGBB.
Image imageOf(const poppler::image& rendered) {
    Image image{rendered.width(), rendered.height(), {}};
    image.rgba.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            rendered.const_data() + static_cast<std::ptrdiff_t>(y) * rendered.bytes_per_row());
        std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = row[x];
            *out++ = static_cast<std::uint8_t>(pixel >> 16);
            *out++ = static_cast<std::uint8_t>(pixel >> 8);
            *out++ = static_cast<std::uint8_t>(pixel);
            *out++ = static_cast<std::uint8_t>(pixel >> 24);
        }
    }
    return image;
}

}  // namespace

std::optional<Image> pdfThumbnail(const std::filesystem::path& file, int pixels) {
    if (pixels <= 0) {
        return std::nullopt;
    }
    quietPoppler();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked() || document->pages() < 1) {
        return std::nullopt;
    }
    const std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) {
        return std::nullopt;
    }
    const poppler::rectf box = page->page_rect();
    const double longer = std::max(box.width(), box.height());
    if (!(longer > 0)) {
        return std::nullopt;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    // Points are 1/72 inch; the page comes out about `pixels` long and is then fitted exactly.
    const double resolution = 72.0 * pixels / longer;
    const poppler::image rendered = renderer.render_page(page.get(), resolution, resolution);
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) {
        return std::nullopt;
    }
    return scaledToFit(imageOf(rendered), pixels);
}

}  // namespace tovu::platform
