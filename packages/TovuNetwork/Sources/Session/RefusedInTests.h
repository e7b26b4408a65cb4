#pragma once

#include "TovuNetwork/URLLoading/URLProtocol.h"

#include <vector>

namespace tovu {

// The URL protocol that sessions carry under a test runner: it takes every request to a host that
// is not loopback and fails it as if the machine were offline, so no test reaches the network.
class RefusedInTests : public platform::URLProtocol {
public:
    using URLProtocol::URLProtocol;

    static bool canInit(const platform::URLRequest& request);
    void startLoading() override;
    void stopLoading() override {}

    // Every URL refused so far in this process, oldest first.
    static std::vector<platform::URL> refused();
};

}  // namespace tovu
