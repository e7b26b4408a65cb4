/*
 * Keeps typed representations in memory and, once a backend is set, passes each write on to it and
 * takes every read from it. A write starts with clearing, then adds one type after another to the
 * local list, which is sent whole each time.
 */
#include "TovuUI/Pasteboard/Pasteboard.h"

#include <algorithm>

namespace tovu::ui {

const std::string Pasteboard::string = "public.utf8-plain-text";
const std::string Pasteboard::html = "public.html";
const std::string Pasteboard::fileURL = "public.file-url";
const std::string Pasteboard::png = "public.png";
const std::string Pasteboard::tiff = "public.tiff";
const std::string Pasteboard::markdown = "app.tovu.markdown";

Pasteboard& Pasteboard::general() {
    // Never deleted, so it can still be used while other static objects are being destroyed.
    static Pasteboard* board = new Pasteboard;
    return *board;
}

std::int64_t Pasteboard::clearContents() {
    local_.clear();
    if (backend_) backend_->write(local_);
    // Only clearing raises the local count; adding data leaves it alone.
    return ++changes_ + (backend_ ? backend_->changeCount() : 0);
}

void Pasteboard::setData(const std::string& type, std::string bytes) {
    // A type already present has its bytes replaced and keeps its place in the order.
    auto it = std::find_if(local_.begin(), local_.end(), [&](const auto& e) { return e.first == type; });
    if (it != local_.end())
        it->second = std::move(bytes);
    else
        local_.emplace_back(type, std::move(bytes));
    if (backend_) backend_->write(local_);
}

Pasteboard::Contents Pasteboard::contents() const { return backend_ ? backend_->read() : local_; }

std::vector<std::string> Pasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& [type, bytes] : contents()) out.push_back(type);
    return out;
}

std::optional<std::string> Pasteboard::data(const std::string& type) const {
    for (auto& [t, bytes] : contents())
        if (t == type) return bytes;
    return std::nullopt;
}

std::optional<std::string> Pasteboard::availableType(const std::vector<std::string>& wanted) const {
    // One read serves the whole search, so all candidates are compared with the same contents.
    const Contents held = contents();
    // The caller's order decides: wanted {html, string} against held {string, html} gives html.
    for (const auto& type : wanted)
        for (const auto& [t, bytes] : held)
            if (t == type) return type;
    return std::nullopt;
}

std::int64_t Pasteboard::changeCount() const { return changes_ + (backend_ ? backend_->changeCount() : 0); }

}  // namespace tovu::ui
