/*
 * Turns a note's raw bytes into what the editor shows, and wires an embed store to the host
 * record. Well-formed UTF-8 passes through unchanged; anything else is repaired and marked
 * read-only by its notice.
 */
#include "TovuMarkdown/Host/MarkdownEditorHost.h"

#include "TovuPlatform/text/Utf.h"

namespace tovu {

MarkdownEditorHost::LoadedNote MarkdownEditorHost::LoadedNote::fromBytes(std::string bytes) {
    if (platform::isWellFormedUTF8(bytes)) return {std::move(bytes), std::nullopt};
    return {platform::repairedUTF8(bytes),
            "This note holds bytes that are not UTF-8 text. It is open read-only, so that saving cannot "
            "replace them."};
}

void MarkdownEditorHost::connect(MarkdownEmbedStore& store, const Newest& newest) {
    const auto host = newest ? newest() : nullptr;
    store.resolve = host ? host->resolveImage : nullptr;
    store.recognizesRecording = host ? host->recognizesRecording : nullptr;
    store.describeRecording = host ? host->describeRecording : nullptr;
    // Captures `newest` by value, since the closure can outlive this call's reference. Each lookup
    // holds its own shared pointer, so the record stays alive until the call returns.
    store.resolveNote = [newest](const std::string& name) -> std::optional<std::filesystem::path> {
        const auto current = newest ? newest() : nullptr;
        if (!current || !current->resolveNote) return std::nullopt;
        return current->resolveNote(name);
    };
    store.knowsEveryNote = [newest] {
        const auto current = newest ? newest() : nullptr;
        return current && current->knowsEveryNote && current->knowsEveryNote();
    };
}

}  // namespace tovu
