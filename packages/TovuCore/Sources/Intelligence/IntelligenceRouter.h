#pragma once

#include "TovuCore/Intelligence/IntelligenceProvider.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// Where the language-model work goes: the OpenAI connection or Private Cloud Compute.
enum class IntelligenceRoute { openAI, privateCloudCompute };

namespace IntelligenceRoutes {
inline constexpr std::array<IntelligenceRoute, 2> allCases{IntelligenceRoute::openAI,
                                                           IntelligenceRoute::privateCloudCompute};
std::string_view rawValue(IntelligenceRoute route);
std::optional<IntelligenceRoute> fromRawValue(std::string_view text);
}  // namespace IntelligenceRoutes

// The route in effect, shared by the service and whatever follows the route; read and written
// under its own lock.
class RouteBox {
public:
    explicit RouteBox(IntelligenceRoute route) : current_(route) {}
    IntelligenceRoute current() const {
        std::lock_guard guard(lock_);
        return current_;
    }
    void setCurrent(IntelligenceRoute route) {
        std::lock_guard guard(lock_);
        current_ = route;
    }

private:
    mutable std::mutex lock_;
    IntelligenceRoute current_;
};

using ProviderList = std::vector<std::shared_ptr<const IntelligenceProvider>>;

// Picks the provider of a route that runs a request: the first, in order, that is available,
// supports the task and takes the request whole; a summary that none takes whole goes in chunks
// to the last provider if it can, else to the first that can. Providers are asked afresh each
// time, one at a time.
class IntelligenceRouter {
public:
    struct Selection {
        std::shared_ptr<const IntelligenceProvider> provider;
        ContextFit fit = ContextFit::fits;
        bool usedFallback = false;
    };

    explicit IntelligenceRouter(ProviderList providers = {}) : providers(std::move(providers)) {}
    static IntelligenceRouter standard() { return IntelligenceRouter(); }

    // Throws IntelligenceError: unsupportedOS without providers, the first provider's problem
    // when none is available, else contextTooLarge with the first provider's estimate and limit.
    Selection select(const IntelligenceRequest& request) const;
    IntelligenceCapabilities capabilities() const;
    IntelligenceAvailability availability() const;

    ProviderList providers;
};

}  // namespace tovu
