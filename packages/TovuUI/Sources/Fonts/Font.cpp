/*
 * Binds a face and a size to a backend and scales the backend's 1-point answers to that size. The
 * process-wide standard backend is made on first use under a mutex, and each font keeps its own
 * shared reference to the one it was built with.
 */
#include "TovuUI/Fonts/Font.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "TovuUI/Fonts/DejaVuFontBackend.h"

namespace tovu::ui {

namespace {
std::mutex standardMutex;
std::shared_ptr<const FontBackend>& standardSlot() {
    // Never destroyed: text is measured on other threads (diagram layouts), also while the program exits.
    static std::shared_ptr<const FontBackend>& backend = *new std::shared_ptr<const FontBackend>();
    return backend;
}
}  // namespace

std::shared_ptr<const FontBackend> FontBackend::standard() {
    std::lock_guard lock(standardMutex);
    auto& slot = standardSlot();
    if (!slot) slot = std::make_shared<DejaVuFontBackend>();
    return slot;
}

// Fonts that already exist keep their old backend. Setting null makes the next `standard` call
// create a DejaVu backend again.
void FontBackend::setStandard(std::shared_ptr<const FontBackend> backend) {
    std::lock_guard lock(standardMutex);
    standardSlot() = std::move(backend);
}

// Members are initialised in declaration order, and `metrics_` reads `face_` and `backend_`, so it
// must stay declared after them.
Font::Font(FontFace face, double size, std::shared_ptr<const FontBackend> backend)
    : face_(face),
      size_(std::isfinite(size) && size > 0 ? size : defaultSize),
      backend_(backend ? std::move(backend) : FontBackend::standard()),
      metrics_(backend_->metrics(face_)) {}

Font Font::system(double size, FontWeight weight, bool italic, std::shared_ptr<const FontBackend> backend) {
    return Font({FontDesign::system, weight, italic}, size, std::move(backend));
}

Font Font::monospaced(double size, FontWeight weight, bool italic, std::shared_ptr<const FontBackend> backend) {
    return Font({FontDesign::monospaced, weight, italic}, size, std::move(backend));
}

Font Font::withWeight(FontWeight weight) const {
    FontFace face = face_;
    face.weight = weight;
    return Font(face, size_, backend_);
}

Font Font::withItalic(bool italic) const {
    FontFace face = face_;
    face.italic = italic;
    return Font(face, size_, backend_);
}

void Font::advances(const Glyph* glyphs, std::size_t count, double* out) const {
    backend_->advances(face_, glyphs, count, out);
    // An advance of 0.5 at 12 points becomes 6.
    for (std::size_t i = 0; i < count; ++i) out[i] *= size_;
}

double Font::width(std::u16string_view text) const {
    // One entry per UTF-16 unit; the low half of a surrogate pair gets `nullGlyph` and adds 0.
    std::vector<Glyph> g(text.size());
    std::vector<double> a(text.size());
    glyphs(text, g.data());
    advances(g.data(), g.size(), a.data());
    double total = 0;
    for (double x : a) total += x;
    return total;
}

}  // namespace tovu::ui
