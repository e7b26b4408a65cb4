#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"
#include "TovuCore/Intelligence/IntelligenceProvider.h"

#include <array>
#include <map>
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

// What one route offers: its providers, most preferred first, and the client of agent turns.
struct IntelligenceRouteOption {
    IntelligenceRouteOption(ProviderList providers = {}, std::shared_ptr<AgentModelClient> agentClient = nullptr)
        : providers(std::move(providers)), agentClient(std::move(agentClient)) {}

    ProviderList providers;
    std::shared_ptr<AgentModelClient> agentClient;
};

// The agent's one model client, whichever route is in effect: each call looks up the route when
// it starts and goes to that route's client, so a turn already under way finishes where it began.
// Copies share the route box; any thread may use one.
class RouteFollowingAgentClient final : public AgentModelClient {
public:
    static constexpr std::string_view notSetUp = "Ask AI isn't set up on this device.";

    RouteFollowingAgentClient(std::shared_ptr<RouteBox> route,
                              std::map<IntelligenceRoute, std::shared_ptr<AgentModelClient>> clients)
        : route_(std::move(route)), clients_(std::move(clients)) {}

    // The route's client's name; the route's raw value when it has none.
    std::string provider() const override;
    bool searchesWeb() const override;
    // Without a client for the route: IntelligenceError unavailable("Ask AI isn't set up on this device.").
    AgentTurnResponse respond(const AgentTurnRequest& request,
                              const platform::CancellationToken& cancellation) override;
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken& cancellation) override;

private:
    std::shared_ptr<AgentModelClient> client() const;

    std::shared_ptr<RouteBox> route_;
    std::map<IntelligenceRoute, std::shared_ptr<AgentModelClient>> clients_;
};

}  // namespace tovu
