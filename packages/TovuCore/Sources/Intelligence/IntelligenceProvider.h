#pragma once

#include "TovuCore/Intelligence/ContextBudget.h"
#include "TovuCore/Intelligence/IntelligenceError.h"
#include "TovuCore/Intelligence/IntelligenceTask.h"
#include "TovuCore/Intelligence/NoteMetadata.h"

#include <functional>
#include <string>
#include <string_view>

namespace tovu {

// One language model that runs the text tasks. Implementations keep no state between requests;
// calls block the calling thread while the model works and may come from any thread. Failures of
// the generating calls are IntelligenceError.
class IntelligenceProvider {
public:
    using DeltaHandler = std::function<void(std::string_view)>;

    virtual ~IntelligenceProvider() = default;

    virtual IntelligenceProvenance provenance() const = 0;
    virtual std::string id() const { return provenance().provider; }
    virtual std::string displayName() const { return provenance().provider; }
    virtual std::string modelName(IntelligenceTask) const { return provenance().model; }
    virtual IntelligenceCapabilities capabilities() const = 0;
    virtual ContextBudget contextBudget() const = 0;
    virtual IntelligenceAvailability availability() const = 0;
    virtual ContextFit fit(const IntelligenceRequest& request) const { return contextBudget().fit(request); }

    virtual std::string generateText(const IntelligenceRequest& request) const = 0;
    // By default the whole reply reaches `onDelta` once, after it is complete.
    virtual std::string generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const;
    // By default the JSON variant of the instructions, then the one object in the reply, read
    // strictly and cleaned.
    virtual NoteMetadata generateMetadata(const IntelligenceRequest& request) const;
    // By default the first non-blank line of the reply, without quotes and emphasis marks.
    virtual std::string generateTitle(const IntelligenceRequest& request) const;
};

// The one-line title in a model's reply: its first line that is not blank, trimmed of white
// space, straight and curly double quotes, apostrophes, "#" and "*" at both ends.
std::string singleLineTitle(std::string_view reply);

}  // namespace tovu
