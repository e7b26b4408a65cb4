#pragma once

#include <cstddef>

namespace tovu {

// Every network task runs on a thread of its own, so the downloads that content starts (link
// previews, favicons) take one of six slots while they run; the rest wait for a slot to free.
// Any thread; a slot is given back when its holder goes out of scope.
class MarkdownDownloadSlot {
public:
    static constexpr std::ptrdiff_t limit = 6;

    // Blocks until a slot is free.
    MarkdownDownloadSlot();
    ~MarkdownDownloadSlot();
    MarkdownDownloadSlot(const MarkdownDownloadSlot&) = delete;
    MarkdownDownloadSlot& operator=(const MarkdownDownloadSlot&) = delete;
};

}  // namespace tovu
