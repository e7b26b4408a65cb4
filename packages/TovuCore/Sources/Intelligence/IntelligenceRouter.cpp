/*
 * Picks the provider that runs a request and forwards agent turns to the client of the current
 * route. The router goes through its providers in list order, so that order is the preference, and
 * it asks for their availability on each call instead of remembering it. The agent client likewise
 * reads the route on every call, so a switch takes effect with the next one.
 */
#include "TovuCore/Intelligence/IntelligenceRouter.h"

namespace tovu {

std::string_view IntelligenceRoutes::rawValue(IntelligenceRoute route) {
    // Every route other than openAI gets the second name, so a new route needs a branch of its own
    // before fromRawValue can find it.
    return route == IntelligenceRoute::openAI ? "openAI" : "privateCloudCompute";
}

std::optional<IntelligenceRoute> IntelligenceRoutes::fromRawValue(std::string_view text) {
    for (auto route : allCases) {
        if (rawValue(route) == text) {
            return route;
        }
    }
    return std::nullopt;
}

IntelligenceRouter::Selection IntelligenceRouter::select(const IntelligenceRequest& request) const {
    if (providers.empty()) {
        throw IntelligenceError(IntelligenceError::Case::unsupportedOS);
    }
    std::optional<IntelligenceError> problem;
    bool sawAvailable = false;
    for (std::size_t i = 0; i < providers.size(); ++i) {
        const auto& provider = providers[i];
        auto availability = provider->availability();
        if (!availability.isAvailable()) {
            // Keeps the first problem only, so the error describes the most preferred provider.
            if (!problem) {
                problem = availability.error();
            }
            continue;
        }
        sawAvailable = true;
        if (!provider->capabilities().supports(request.task)) {
            continue;
        }
        const auto fit = provider->fit(request);
        // An earlier provider that would need chunks is passed over while a later one might take
        // the text whole. With the first needing chunks and the second fitting, the second is
        // selected and the last field is true because its index is above 0.
        if (fit == ContextFit::fits || (fit == ContextFit::requiresChunking && i + 1 == providers.size())) {
            return Selection{provider, fit, i > 0};
        }
    }
    // Reached when no provider took the text whole and the last could not chunk it. The first that
    // can work in chunks now wins, as when the first needs chunks and the second needs a larger
    // model.
    for (std::size_t i = 0; i < providers.size(); ++i) {
        const auto& provider = providers[i];
        if (provider->availability().isAvailable() && provider->capabilities().supports(request.task) &&
            provider->fit(request) == ContextFit::requiresChunking) {
            return Selection{provider, ContextFit::requiresChunking, i > 0};
        }
    }
    if (sawAvailable) {
        // Both figures are measured with the first provider's budget.
        const auto budget = providers.front()->contextBudget();
        throw IntelligenceError::contextTooLarge(
            budget.estimatedTokens(request.instructions) + budget.estimatedTokens(request.input),
            budget.inputTokenLimit());
    }
    throw problem.value_or(IntelligenceError::unavailable(""));
}

// The flags are a union over the available providers, so two that are true may come from different
// ones.
IntelligenceCapabilities IntelligenceRouter::capabilities() const {
    auto merged = IntelligenceCapabilities::none();
    for (const auto& provider : providers) {
        if (provider->availability().isAvailable()) {
            merged = merged.merging(provider->capabilities());
        }
    }
    return merged;
}

IntelligenceAvailability IntelligenceRouter::availability() const {
    if (providers.empty()) {
        return IntelligenceAvailability::of(IntelligenceAvailability::Case::unsupportedOS);
    }
    std::optional<IntelligenceAvailability> first;
    // One available provider anywhere in the list is enough; otherwise the first one's reason is
    // reported, as in select.
    for (const auto& provider : providers) {
        auto availability = provider->availability();
        if (availability.isAvailable()) {
            return availability;
        }
        if (!first) {
            first = availability;
        }
    }
    // Holds a value here: the list is not empty, and the first pass either returned or filled it.
    return *first;
}

// A route without an entry and an entry holding null both come back as null, so callers need a
// single check.
std::shared_ptr<AgentModelClient> RouteFollowingAgentClient::client() const {
    const auto found = clients_.find(route_->current());
    return found != clients_.end() ? found->second : nullptr;
}

std::string RouteFollowingAgentClient::provider() const {
    // Read once, so that the lookup and the fallback name concern the same route even if it
    // changes in between.
    const auto route = route_->current();
    const auto found = clients_.find(route);
    return found != clients_.end() && found->second ? found->second->provider()
                                                    : std::string(IntelligenceRoutes::rawValue(route));
}

bool RouteFollowingAgentClient::searchesWeb() const {
    const auto chosen = client();
    return chosen && chosen->searchesWeb();
}

AgentTurnResponse RouteFollowingAgentClient::respond(const AgentTurnRequest& request,
                                                     const platform::CancellationToken& cancellation) {
    // The local shared pointer keeps this client for the whole turn; a route change meanwhile
    // affects later calls only.
    const auto chosen = client();
    if (!chosen) {
        throw IntelligenceError::unavailable(std::string(notSetUp));
    }
    return chosen->respond(request, cancellation);
}

AgentTurnResponse RouteFollowingAgentClient::respond(const AgentTurnRequest& request,
                                                     const TextDeltaListener& onTextDelta,
                                                     const platform::CancellationToken& cancellation) {
    // Checked before forwarding, so without a client the listener is never called.
    const auto chosen = client();
    if (!chosen) {
        throw IntelligenceError::unavailable(std::string(notSetUp));
    }
    return chosen->respond(request, onTextDelta, cancellation);
}

}  // namespace tovu
