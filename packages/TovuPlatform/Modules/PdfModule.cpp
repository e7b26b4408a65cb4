// The poppler side of the PDF adapters, built as the module tovu-pdf (see
// TovuPlatform/modules/PdfModule.h). Links poppler and nothing of ours.
#include "TovuPlatform/modules/PdfModule.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace tovu::platform::modules {

// Owns the poppler document for as long as the handle lives, so the delete in close is what frees
// it.
struct PdfDocumentHandle {
    std::unique_ptr<poppler::document> document;
};

namespace {

// Atomic because poppler may report a message on one thread while another replaces the sink. Null
// means that messages are dropped.
std::atomic<void (*)(const std::string&)> messageSink{nullptr};

void setMessages(void (*sink)(const std::string& message)) {
    messageSink = sink;
    // Installed even for a null sink: it takes the place of poppler's own handler, which prints to
    // the error stream.
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
            // One load serves both the test and the call, so a sink cleared in between cannot turn
            // this into a call through null.
            if (const auto sink = messageSink.load()) sink(message);
        },
        nullptr);
}

PdfDocumentHandle* open(const char* path) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    // No password is passed when loading, so a document that needs one ends as null, just like a
    // file that cannot be parsed.
    if (!document || document->is_locked()) return nullptr;
    return new PdfDocumentHandle{std::move(document)};
}

void close(PdfDocumentHandle* document) { delete document; }

int pageCount(const PdfDocumentHandle* document) { return document->document->pages(); }

// Index counts from zero. The new page belongs to the caller, and the callers below turn a null
// page into nullopt.
std::unique_ptr<poppler::page> page(const PdfDocumentHandle* document, int index) {
    return std::unique_ptr<poppler::page>(document->document->create_page(index));
}

std::optional<std::string> pageText(const PdfDocumentHandle* document, int index) {
    const auto read = page(document, index);
    if (!read) return std::nullopt;
    // An empty rectangle means the whole page to poppler. A page without text gives an empty
    // string, which stays distinct from the nullopt of a missing page.
    const auto text = read->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return std::string(text.begin(), text.end());
}

std::optional<PdfBox> cropBox(const PdfDocumentHandle* document, int index) {
    const auto read = page(document, index);
    if (!read) return std::nullopt;
    const poppler::rectf box = read->page_rect(poppler::crop_box);
    return PdfBox{box.x(), box.y(), box.width(), box.height()};
}

std::optional<Pixels> render(const PdfDocumentHandle* document, int index, double xres, double yres, int width,
                             int height) {
    const auto read = page(document, index);
    if (!read) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    // A negative width or height asks for the whole page, sized by its resolution: 612 points at
    // 144 dpi give 612 * 144 / 72 = 1224 pixels. Otherwise width by height pixels are cut from the
    // top left corner.
    const bool whole = width < 0 || height < 0;
    const poppler::image drawn = whole ? renderer.render_page(read.get(), xres, yres)
                                       : renderer.render_page(read.get(), xres, yres, 0, 0, width, height);
    if (!drawn.is_valid() || drawn.format() != poppler::image::format_argb32) return std::nullopt;
    if (whole) {
        width = drawn.width();
        height = drawn.height();
    } else if (drawn.width() < width || drawn.height() < height) {
        return std::nullopt;
    }
    Pixels image{width, height, {}};
    // Widened before multiplying: 30000 by 30000 pixels need 3.6 billion bytes, more than an int
    // holds.
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const char* rows = drawn.const_data();  // read only: a write would copy the shared buffer first
    for (int y = 0; y < height; ++y) {
        // Poppler's rows may be longer than their pixels, so the source steps by bytes_per_row
        // while the target is packed tightly.
        const char* source = rows + static_cast<std::size_t>(y) * drawn.bytes_per_row();
        std::uint8_t* target = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            // ARGB32 is a native-endian word (B, G, R, A in memory here): red and blue swap places.
            // The paper is opaque, so every pixel is too and nothing needs un-premultiplying.
            std::uint32_t word = 0;
            std::memcpy(&word, source + static_cast<std::size_t>(x) * 4, 4);
            // For example 0xff102030 becomes 0xff302010, which lies in little-endian memory as 10
            // 20 30 ff: red, green, blue, alpha.
            word = (word & 0x0000ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16) | 0xff000000u;
            std::memcpy(target + static_cast<std::size_t>(x) * 4, &word, 4);
        }
    }
    return image;
}

}  // namespace
}  // namespace tovu::platform::modules

extern "C" __attribute__((visibility("default"))) const tovu::platform::modules::PdfFunctions* tovu_pdf_functions() {
    namespace m = tovu::platform::modules;
    // Filled by position, so the entries must keep the order of the fields in PdfFunctions. Being
    // static, the table stays valid for as long as the module is loaded.
    static const m::PdfFunctions functions{
        m::PdfFunctions::currentVersion,
        &m::setMessages,
        &m::open,
        &m::close,
        &m::pageCount,
        &m::pageText,
        &m::cropBox,
        &m::render,
    };
    return &functions;
}
