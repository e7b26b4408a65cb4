#pragma once

#include "TovuCore/Intelligence/CloudLanguageModel.h"
#include "TovuCore/Intelligence/IntelligenceProvider.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Whether the cloud model's route is offered here, and its daily allowance.
namespace PrivateCloudCompute {

inline constexpr std::string_view providerID = "apple.private-cloud-compute";

// No model on this machine: the route is never offered.
CloudModelFactory standardModelFactory();
// False without a model and for a device that is not eligible; true otherwise, also while the
// model is not ready yet.
bool isOffered(const CloudModelFactory& makeModel = standardModelFactory());
// "Close to today's limit." or "Today's limit is reached.", with " Resets <short time>." when
// the reset time is known; none while the allowance is far or the model is not available.
std::optional<std::string> limitNotice(const CloudModelFactory& makeModel = standardModelFactory());

}  // namespace PrivateCloudCompute

// The text tasks on the cloud model. Every call works on a model object and session of its own;
// nothing is kept between calls. Only the model decides how long a request may be: its window
// when it can be read, else the fallback budget.
class PrivateCloudComputeProvider final : public IntelligenceProvider {
public:
    explicit PrivateCloudComputeProvider(CloudModelFactory makeModel = PrivateCloudCompute::standardModelFactory());

    std::string id() const override { return std::string(PrivateCloudCompute::providerID); }
    std::string displayName() const override { return "Private Cloud Compute"; }
    IntelligenceProvenance provenance() const override { return IntelligenceProvenance::privateCloudCompute(); }
    IntelligenceCapabilities capabilities() const override { return {true, true, false}; }
    ContextBudget contextBudget() const override { return ContextBudget::privateCloudComputeFallback(); }
    IntelligenceAvailability availability() const override;
    ContextFit fit(const IntelligenceRequest& request) const override;

    using IntelligenceProvider::generateText;
    std::string generateText(const IntelligenceRequest& request) const override;
    std::string generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const override;

    // The availability a model reports, in the intelligence layer's terms; no model at all is
    // an unsupported device.
    static IntelligenceAvailability availability(const CloudLanguageModel* model);
    // What a failure of the cloud model means to the user; `budget` sizes an exceeded window.
    static IntelligenceError tovuError(const std::exception_ptr& error, const ContextBudget& budget);

    // Hands on the new tail of each snapshot that extends the text accepted so far; other
    // snapshots are skipped. Returns the accepted text.
    static std::string streamAccepted(CloudLanguageModelSession& session, const std::string& prompt,
                                      const DeltaHandler& onDelta);

private:
    CloudModelFactory makeModel_;
};

}  // namespace tovu
