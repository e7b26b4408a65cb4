#include "TovuMarkdown/Places/MarkdownLocationProvider.h"

#include "TovuMarkdown/Places/MarkdownGeoClueLocationProvider.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include <mutex>
#include <utility>

namespace tovu {
namespace {

struct InstalledProvider {
    std::mutex lock;
    // Tests never ask the machine's own location service where it is.
    std::shared_ptr<MarkdownLocationProvider> provider = TovuNetwork::isRunningTests()
                                                             ? std::make_shared<MarkdownLocationProvider>()
                                                             : std::make_shared<MarkdownGeoClueLocationProvider>();
};

// Never destroyed, and read under its lock: lookups on the shared pool ask for the provider while
// a test may replace it, and may still run when the process exits.
InstalledProvider& installedProvider() {
    static InstalledProvider& instance = *new InstalledProvider;
    return instance;
}

}  // namespace

std::shared_ptr<MarkdownLocationProvider> MarkdownLocationProvider::current() {
    auto& i = installedProvider();
    const std::lock_guard guard(i.lock);
    return i.provider;
}

std::shared_ptr<MarkdownLocationProvider> MarkdownLocationProvider::replace(
    std::shared_ptr<MarkdownLocationProvider> provider) {
    if (!provider) provider = std::make_shared<MarkdownLocationProvider>();
    auto& i = installedProvider();
    const std::lock_guard guard(i.lock);
    return std::exchange(i.provider, std::move(provider));
}

}  // namespace tovu
