#pragma once

#include "TovuCore/Intelligence/JSONSchemaConversion.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovu {

// The tool parameters a cloud model accepted.
struct GenerationSchema {
    DynamicGenerationSchema root;
};

// A tool the cloud model may call while it answers. `call` gets the arguments the model chose and
// returns the text the model reads back; it may be called from any thread, several at once.
class CloudModelTool {
public:
    virtual ~CloudModelTool() = default;
    virtual const std::string& name() const = 0;
    virtual const std::string& description() const = 0;
    virtual const GenerationSchema& parameters() const = 0;
    virtual std::string call(const nlohmann::json& arguments) = 0;
};

// The earlier conversation, replayed to a new session. Every entry has its own identifier.
struct CloudTranscript {
    struct ToolDescription {
        std::string name;
        std::string description;
        GenerationSchema parameters;
    };
    struct Instructions {
        std::string id;
        std::string text;
        std::vector<ToolDescription> tools;
    };
    struct Prompt {
        std::string id;
        std::string text;
    };
    struct ToolCall {
        std::string id;  // the call's own identifier
        std::string toolName;
        nlohmann::json arguments;
    };
    struct ToolCalls {
        std::string id;
        std::vector<ToolCall> calls;
    };
    struct ToolOutput {
        std::string id;  // the identifier of the call it answers
        std::string toolName;
        std::string text;
    };
    struct Response {
        std::string id;
        std::string text;
    };
    using Entry = std::variant<Instructions, Prompt, ToolCalls, ToolOutput, Response>;

    std::vector<Entry> entries;
};

// A failure the cloud model reports about itself or its service.
class CloudModelError : public Error {
public:
    enum class Case { networkFailure, quotaLimitReached, serviceUnavailable, other };

    CloudModelError(Case errorCase, const std::string& description, std::optional<Date> resetDate = std::nullopt)
        : Error(description), case_(errorCase), resetDate_(resetDate) {}
    Case errorCase() const noexcept { return case_; }
    // quotaLimitReached: when the allowance comes back, if the service said.
    const std::optional<Date>& resetDate() const noexcept { return resetDate_; }

private:
    Case case_;
    std::optional<Date> resetDate_;
};

// A failure of one generation.
class CloudGenerationError : public Error {
public:
    enum class Case {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        unsupportedGuide,
        unsupportedLanguageOrLocale,
        decodingFailure,
        rateLimited,
        concurrentRequests,
        refusal,
        other,
    };

    CloudGenerationError(Case errorCase, const std::string& description) : Error(description), case_(errorCase) {}
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// One conversation with a cloud model.
class CloudLanguageModelSession {
public:
    using SnapshotHandler = std::function<void(const std::string& snapshot)>;
    virtual ~CloudLanguageModelSession() = default;
    // Answers the prompt, handing on the whole answer so far each time it grows (a snapshot may
    // also revise earlier text). Tools are called while it runs. Throws CloudModelError,
    // CloudGenerationError, platform::URLError or another error.
    virtual void streamResponse(const std::string& prompt, const SnapshotHandler& onSnapshot) = 0;
};

// A language model run by a cloud service on the user's behalf, with its own availability,
// window and daily allowance. A Linux machine has none; hosts that reach one supply it through a
// CloudModelFactory.
class CloudLanguageModel {
public:
    struct Availability {
        enum class Case { available, deviceNotEligible, systemNotReady, other };
        Case availabilityCase = Case::available;
        std::string reason;  // for `other`: the reason's plain description
        friend bool operator==(const Availability&, const Availability&) = default;
    };
    struct QuotaUsage {
        enum class Status { belowLimit, limitReached, other };
        Status status = Status::belowLimit;
        bool isApproachingLimit = false;
        std::optional<Date> resetDate;
    };

    virtual ~CloudLanguageModel() = default;
    virtual Availability availability() const = 0;
    // The window in tokens; throws when it cannot be read.
    virtual std::int64_t contextSize() const = 0;
    virtual QuotaUsage quotaUsage() const = 0;
    // The schema the model will accept for a tool's parameters; throws when it refuses one.
    virtual GenerationSchema generationSchema(const DynamicGenerationSchema& root) const { return {root}; }
    virtual std::unique_ptr<CloudLanguageModelSession> session(std::vector<std::shared_ptr<CloudModelTool>> tools,
                                                               CloudTranscript transcript) const = 0;
};

// Makes a new model object each time one is needed; none where the machine offers no cloud model.
using CloudModelFactory = std::function<std::shared_ptr<CloudLanguageModel>()>;

}  // namespace tovu
