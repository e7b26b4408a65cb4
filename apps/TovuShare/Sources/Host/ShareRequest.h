#pragma once

#include "TovuShareCapture/Items/ItemProvider.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovu {

// A command line or request file that cannot be used; its message is one sentence for the user.
class ShareRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one start of the share program was asked to do. Shared files, an address and a text on the
// command line become one item's attachments; a request file adds its own items.
//
// The request file is JSON: {"items": [{"title": T, "contentText": C, "attachments": [A...]}]}
// where each attachment is one of
//   {"type": "url", "url": U}            {"type": "text", "text": T}
//   {"type": "file", "path": P}          (relative paths are taken from the request's folder)
//   {"type": "data", "typeIdentifier": I, "base64": B}
//   {"type": "page", "url": U, "head": H, "title": T}  (a browser's page, head markup included)
struct ShareRequest {
    std::vector<ExtensionItem> items;
    std::optional<std::filesystem::path> vault;
    std::optional<std::filesystem::path> screenshot;
    bool saveWhenLoaded = false;

    // Throws ShareRequestError for an unknown option, a missing value, a file that does not exist,
    // or a request file that cannot be read. Reads files' contents only when asked for.
    static ShareRequest parse(const std::vector<std::string>& arguments);
    static std::vector<ExtensionItem> readRequestFile(const std::filesystem::path& file);
};

}  // namespace tovu
