#include "TovuMarkdown/Links/MarkdownLinkPreview.h"

#include <mutex>
#include <utility>

namespace tovu::MarkdownLinkPreview {
namespace {

std::mutex sourceMutex;
Source& installed() {
    static Source source;
    return source;
}

}  // namespace

std::optional<Preview> preview(const platform::URL& url) {
    Source source;
    {
        std::lock_guard lock(sourceMutex);
        source = installed();
    }
    return source ? source(url) : std::nullopt;
}

Source setSource(Source source) {
    std::lock_guard lock(sourceMutex);
    return std::exchange(installed(), std::move(source));
}

}  // namespace tovu::MarkdownLinkPreview
