#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The pasteboard types the editor reads and writes, the host's Markdown-to-HTML renderer used
// when copying, and the HTML paste conversion. The type strings are those of the UI pasteboard,
// written again here so that this layer needs no UI.
struct MarkdownClipboard {
    // The Markdown source of a copied selection; preferred when pasting.
    static constexpr std::string_view markdownType = "app.tovu.markdown";
    static constexpr std::string_view htmlType = "public.html";

    // The host's renderer for the HTML flavour of a copy; empty when none is set (copies then
    // carry no HTML). A process-wide hook, set and read on the main thread only.
    static std::function<std::string(std::string_view markdown)>& renderHTML();

    // The Markdown of pasted HTML: none for none, an empty string, or HTML without usable
    // structure (the caller then pastes plain text).
    static std::optional<std::string> markdown(const std::optional<std::string_view>& pastingHTML);
};

}  // namespace tovu
