#pragma once

#include <optional>
#include <string_view>

namespace tovu {

// What an embed or image source shows, told by its file-name extension.
enum class MarkdownEmbedKind { image, audio, video, pdf, file, note };

namespace MarkdownEmbedKinds {
std::string_view rawValue(MarkdownEmbedKind kind);
std::optional<MarkdownEmbedKind> fromRawValue(std::string_view text);
// By the lower-cased extension of the source's last path component (of the part before its
// first "#" when the extension is empty or holds one); no extension or "md" is a note.
MarkdownEmbedKind of(std::string_view source);
// The extension of a path's last component, as the platform's paths give it: the text after its
// last ".", empty when the component starts with its only "." or ends with one.
std::string_view pathExtension(std::string_view path);
}  // namespace MarkdownEmbedKinds

}  // namespace tovu
