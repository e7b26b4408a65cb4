/*
 * Plays a fixed list of steps in place of a cloud language model and records what it was given.
 * session() stores the transcript and tool names and returns a Session, whose streamResponse()
 * walks the steps and hands on snapshots, calls tools or throws. The session works on the model by
 * reference, so the model must outlive it. The interface is const, which is why the records and
 * their mutex are mutable.
 */
#pragma once

#include "TovuCore/Intelligence/CloudLanguageModel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovu::testing {

// A cloud model that plays a script: each step hands on a snapshot, calls a tool, or fails.
// Everything a session was given is kept for the test to read.
class ScriptedCloudModel : public CloudLanguageModel {
public:
    // An error is looked at first, then a tool name, and otherwise the step is a snapshot, even
    // one with empty text.
    struct Step {
        std::string snapshot;
        std::string tool;  // when set: call this tool with `arguments` instead
        nlohmann::json arguments;
        std::exception_ptr error;  // when set: fail here
    };
    static Step snapshot(std::string text) { return {std::move(text), {}, {}, nullptr}; }
    static Step toolCall(std::string name, nlohmann::json arguments) {
        return {{}, std::move(name), std::move(arguments), nullptr};
    }
    template <typename E>
    static Step failure(E error) {
        // Keeps the error's own type, so code under test can catch it as it would a real one.
        return {{}, {}, {}, std::make_exception_ptr(std::move(error))};
    }

    Availability state;
    std::optional<std::int64_t> window = 4096;  // none: reading it fails
    QuotaUsage quota;
    std::set<std::string> refusedSchemas;  // root names the model will not take
    std::vector<Step> steps;

    // What the last session got.
    mutable std::mutex lock;
    mutable CloudTranscript transcript;
    mutable std::vector<std::string> toolNames;
    mutable std::vector<std::string> toolAnswers;
    mutable std::string prompt;
    // Counts every session of this model and is never reset, while the transcript and tool records
    // start anew with each session. The prompt stays until the next streamResponse().
    mutable std::atomic<int> sessions = 0;

    Availability availability() const override { return state; }
    std::int64_t contextSize() const override {
        if (!window) throw std::runtime_error("context size unavailable");
        return *window;
    }
    QuotaUsage quotaUsage() const override { return quota; }
    GenerationSchema generationSchema(const DynamicGenerationSchema& root) const override {
        if (refusedSchemas.contains(root.name)) throw std::invalid_argument("schema refused");
        return {root};
    }

    std::unique_ptr<CloudLanguageModelSession> session(std::vector<std::shared_ptr<CloudModelTool>> tools,
                                                       CloudTranscript given) const override {
        ++sessions;
        {
            std::lock_guard guard(lock);
            transcript = std::move(given);
            toolNames.clear();
            for (const auto& tool : tools) toolNames.push_back(tool->name());
            toolAnswers.clear();
        }
        return std::make_unique<Session>(*this, std::move(tools));
    }

private:
    class Session : public CloudLanguageModelSession {
    public:
        Session(const ScriptedCloudModel& model, std::vector<std::shared_ptr<CloudModelTool>> tools)
            : model_(model), tools_(std::move(tools)) {}
        void streamResponse(const std::string& prompt, const SnapshotHandler& onSnapshot) override {
            {
                std::lock_guard guard(model_.lock);
                model_.prompt = prompt;
            }
            // Steps are read and not used up, so each call plays the script again from the start.
            for (const auto& step : model_.steps) {
                if (step.error) std::rethrow_exception(step.error);
                if (!step.tool.empty()) {
                    for (const auto& tool : tools_) {
                        // A step naming a tool the session wasn't given calls nothing and leaves
                        // no answer.
                        if (tool->name() != step.tool) continue;
                        // Called before the lock is taken: std::mutex isn't recursive, so a tool
                        // that opened a session on this model would otherwise deadlock.
                        auto answer = tool->call(step.arguments);
                        std::lock_guard guard(model_.lock);
                        model_.toolAnswers.push_back(std::move(answer));
                    }
                    continue;
                }
                onSnapshot(step.snapshot);
            }
        }

    private:
        const ScriptedCloudModel& model_;
        std::vector<std::shared_ptr<CloudModelTool>> tools_;
    };
};

// Every call of the factory gives the same model, so the test can read its records through its own
// pointer.
inline CloudModelFactory factoryOf(std::shared_ptr<ScriptedCloudModel> model) {
    return [model] { return std::shared_ptr<CloudLanguageModel>(model); };
}

}  // namespace tovu::testing
