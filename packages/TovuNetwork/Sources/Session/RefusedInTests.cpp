/*
 * Refuses requests to hosts other than loopback with an offline error, keeping each refused URL in
 * one process-wide list that loads append to and readers copy under its mutex.
 */
#include "TovuNetwork/Session/RefusedInTests.h"

#include <cstdio>
#include <mutex>

namespace tovu {
namespace {

struct RefusedList {
    std::mutex lock;
    std::vector<platform::URL> refused;
};

RefusedList& refusedList() {
    // Allocated once and not deleted, so a load still running at process exit finds it alive.
    static RefusedList& list = *new RefusedList();
    return list;
}

}  // namespace

bool RefusedInTests::canInit(const platform::URLRequest& request) {
    if (!request.url) return false;
    const auto& host = request.url->host();
    if (!host) return false;
    return *host != "localhost" && *host != "127.0.0.1" && *host != "::1";
}

void RefusedInTests::startLoading() {
    if (const auto& url = request().url) {
        {
            // This scope frees the lock before the client is told: a callback that calls refused()
            // would otherwise deadlock on the same mutex.
            auto& list = refusedList();
            std::lock_guard guard(list.lock);
            list.refused.push_back(*url);
        }
        const std::string line =
            "TovuNetwork: refused " + url->absoluteString() + " \u2014 tests must not use the network\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (client())
        client()->urlProtocolDidFail(*this, platform::URLError(platform::URLErrorCode::notConnectedToInternet));
}

std::vector<platform::URL> RefusedInTests::refused() {
    auto& list = refusedList();
    std::lock_guard guard(list.lock);
    return list.refused;
}

}  // namespace tovu
