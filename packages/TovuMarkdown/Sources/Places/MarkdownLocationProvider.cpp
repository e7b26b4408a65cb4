#include "TovuMarkdown/Places/MarkdownLocationProvider.h"

#include <utility>

namespace tovu {
namespace {

std::shared_ptr<MarkdownLocationProvider>& installed() {
    static std::shared_ptr<MarkdownLocationProvider> provider = std::make_shared<MarkdownLocationProvider>();
    return provider;
}

}  // namespace

std::shared_ptr<MarkdownLocationProvider> MarkdownLocationProvider::current() { return installed(); }

std::shared_ptr<MarkdownLocationProvider> MarkdownLocationProvider::replace(
    std::shared_ptr<MarkdownLocationProvider> provider) {
    if (!provider) provider = std::make_shared<MarkdownLocationProvider>();
    return std::exchange(installed(), std::move(provider));
}

}  // namespace tovu
