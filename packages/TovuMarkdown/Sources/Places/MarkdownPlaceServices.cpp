#include "TovuMarkdown/Places/MarkdownPlaceServices.h"

#include <mutex>
#include <utility>

namespace tovu {
namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<MarkdownPlaceServices> services = std::make_shared<MarkdownPlaceServices>();
};

// Never destroyed: searches still running on the shared pool when the process exits ask for it.
Installed& installed() {
    static Installed& instance = *new Installed;
    return instance;
}

}  // namespace

std::shared_ptr<MarkdownPlaceServices> MarkdownPlaceServices::current() {
    auto& i = installed();
    const std::lock_guard guard(i.lock);
    return i.services;
}

std::shared_ptr<MarkdownPlaceServices> MarkdownPlaceServices::replace(std::shared_ptr<MarkdownPlaceServices> services) {
    if (!services) services = std::make_shared<MarkdownPlaceServices>();
    auto& i = installed();
    const std::lock_guard guard(i.lock);
    return std::exchange(i.services, std::move(services));
}

}  // namespace tovu
