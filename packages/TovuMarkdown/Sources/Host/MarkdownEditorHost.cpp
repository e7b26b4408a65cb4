#include "TovuMarkdown/Host/MarkdownEditorHost.h"

namespace tovu {

void MarkdownEditorHost::connect(MarkdownEmbedStore& store, const Newest& newest) {
    const auto host = newest ? newest() : nullptr;
    store.resolve = host ? host->resolveImage : nullptr;
    store.recognizesRecording = host ? host->recognizesRecording : nullptr;
    store.describeRecording = host ? host->describeRecording : nullptr;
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
