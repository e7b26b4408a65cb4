#include "TovuMarkdown/Places/MarkdownLocationProvider.h"

#include "TovuMarkdown/Places/MarkdownGeoClueLocationProvider.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include <utility>

namespace tovu {
namespace {

std::shared_ptr<MarkdownLocationProvider>& installed() {
    // Tests never ask the machine's own location service where it is.
    static std::shared_ptr<MarkdownLocationProvider> provider =
        TovuNetwork::isRunningTests() ? std::make_shared<MarkdownLocationProvider>()
                                      : std::make_shared<MarkdownGeoClueLocationProvider>();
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
