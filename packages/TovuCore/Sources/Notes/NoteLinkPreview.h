#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A link card read from a "richlink" or "cardlink" fenced block of a note.
struct NoteLinkPreview {
    // As the block gives it, unquoted.
    std::string url;
    std::string title;
    std::optional<std::string> faviconURL;

    // The title, or the shortened address when the title is blank.
    std::string text() const;

    // "richlink" or "cardlink" when the line opens a card block.
    static std::optional<std::string> fenceLanguage(std::string_view line);
    // The read keys of the body; empty unless the body names an http or https address.
    static std::map<std::string, std::string> fenceFields(const std::vector<std::string_view>& body);
    static std::optional<NoteLinkPreview> parse(const std::vector<std::string_view>& fenceBody);
    // Without "https://", "http://" and a final "/".
    static std::string shortened(std::string_view address);

    friend bool operator==(const NoteLinkPreview&, const NoteLinkPreview&) = default;
};

}  // namespace tovu
