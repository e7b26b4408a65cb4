#include "TovuPlatform/pdf/PdfDocument.h"

#include "TovuPlatform/log/Logger.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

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

}  // namespace tovu::platform
