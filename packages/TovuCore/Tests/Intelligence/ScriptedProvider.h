/*
 * Answers text requests with replies set by the test and keeps each request for it to read.
 * generateText() records the request and picks the answer under one lock, then notes the served
 * model and returns or throws outside it. The settings themselves are not locked, so a test sets
 * them before it starts threads.
 */
#pragma once

#include "TovuCore/Intelligence/IntelligenceProvider.h"
#include "TovuCore/Intelligence/ServedModel.h"

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovu::testing {

// A provider whose answers are given by the test. Tasks may ask it from several threads at once.
class ScriptedProvider : public IntelligenceProvider {
public:
    std::string name = "scripted";
    IntelligenceAvailability available = IntelligenceAvailability::available();
    IntelligenceCapabilities abilities{true, true, true};
    ContextBudget budget = ContextBudget::make(1000, 100, 3.0);
    // When set, replaces the fit worked out from the budget.
    std::optional<ContextFit> fixedFit;
    std::string reply;
    // Replies in order, before `reply` takes over; a reply of "!fail" throws.
    mutable std::deque<std::string> replies;
    std::optional<std::string> servedModel;
    mutable std::vector<IntelligenceRequest> requests;
    mutable std::mutex lock;

    IntelligenceProvenance provenance() const override { return {name, name + "-model"}; }
    IntelligenceCapabilities capabilities() const override { return abilities; }
    ContextBudget contextBudget() const override { return budget; }
    IntelligenceAvailability availability() const override { return available; }
    ContextFit fit(const IntelligenceRequest& request) const override {
        return fixedFit ? *fixedFit : IntelligenceProvider::fit(request);
    }
    using IntelligenceProvider::generateText;
    std::string generateText(const IntelligenceRequest& request) const override {
        std::string answer;
        {
            std::lock_guard guard(lock);
            // Recorded before the answer is looked at, so requests that end in an exception are
            // counted too.
            requests.push_back(request);
            answer = reply;
            if (!replies.empty()) {
                answer = replies.front();
                replies.pop_front();
            }
        }
        // Comes before the throws, so a failing request has noted its served model as well.
        ServedModel::note(servedModel);
        if (answer == "!fail") {
            throw IntelligenceError(IntelligenceError::Case::rateLimited);
        }
        if (answer == "!other") {
            throw std::runtime_error("socket closed");
        }
        return answer;
    }
};

}  // namespace tovu::testing
