#pragma once

#include "TovuCore/Intelligence/IntelligenceRouter.h"
#include "TovuCore/Intelligence/IntelligenceRunLog.h"
#include "TovuCore/Intelligence/SpokenRequestNote.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovu::platform {
class UserDefaults;
}

namespace tovu {

class TranscriptReplacements;

// A task's value with the provider and model that produced it.
template <typename Value>
struct IntelligenceOutcome {
    Value value;
    IntelligenceProvenance provenance;
};

// What the service reads of the OpenAI connection's settings: whether the user's own key or
// ChatGPT sign-in is stored, and the signed-in state. The connection reports changes through the
// handler, from any thread.
class IntelligenceAccount {
public:
    virtual ~IntelligenceAccount() = default;
    virtual bool hasOwnCredentials() const = 0;
    virtual bool isSignedIn() const = 0;
    virtual void setOnChange(std::function<void()> handler) = 0;
};

// Runs the built-in text tasks on the route in effect, and records every run: the run log, a log
// line and, while developer traces are on, a task trace.
//
// Task operations block the calling thread while the model works; callers run them off the main
// thread. Several may run at once: published state (route, availability, capabilities, run log)
// changes under the service's lock, and the observer is told just before each change.
class IntelligenceService : public std::enable_shared_from_this<IntelligenceService> {
public:
    enum class Field { availability, capabilities, runLog, route };
    using RouteOptions = std::map<IntelligenceRoute, IntelligenceRouteOption>;
    using DeltaHandler = IntelligenceProvider::DeltaHandler;

    static constexpr std::string_view transcriptLabel = "Transcript";
    static constexpr std::string_view routeKey = "intelligenceRoute";

    // Without options, one `openAI` option over the router's providers. Reads (and migrates) the
    // stored route; removes the obsolete task pins. Does not refresh.
    static std::shared_ptr<IntelligenceService> make(IntelligenceRouter router, std::optional<RouteOptions> routes,
                                                     std::shared_ptr<IntelligenceAccount> account,
                                                     platform::UserDefaults& defaults);

    std::optional<IntelligenceAvailability> availability() const;
    IntelligenceCapabilities capabilities() const;
    IntelligenceRunLog runLog() const;
    IntelligenceRoute route() const;
    IntelligenceRoute chosenRoute() const;
    std::vector<IntelligenceRoute> availableRoutes() const;
    void setWillChange(std::function<void(Field)> observer);
    // Any number of observers beside that slot, each told before every change, on the thread that
    // makes it, in the order they were added. They may add or remove observers while told; one
    // removed while an announcement is under way may still get that announcement.
    int addObserver(std::function<void(Field)> willChange);
    void removeObserver(int token);

    // The agent's model client: follows the route in effect at each turn.
    std::shared_ptr<AgentModelClient> agentClient() const { return agentClient_; }

    void setRoute(IntelligenceRoute route);
    void refresh();
    bool supports(IntelligenceTask task) const { return capabilities().supports(task); }
    bool canAnswer() const;

    IntelligenceOutcome<std::string> cleanUpTranscript(std::string_view text, const DeltaHandler& onDelta = nullptr);
    IntelligenceOutcome<std::string> structureNote(std::string_view text, const DeltaHandler& onDelta = nullptr);
    // `memoInstructions` are the recording kind's summary instructions; the fidelity rules follow.
    IntelligenceRequest summaryRequest(std::string_view transcript, std::string_view memoInstructions,
                                       const std::optional<std::string>& mergingInto) const;
    IntelligenceOutcome<std::string> summarize(std::string_view transcript, std::string_view memoInstructions,
                                               const std::optional<std::string>& mergingInto,
                                               const TranscriptReplacements& replacements,
                                               const DeltaHandler& onDelta = nullptr);
    IntelligenceRequest titleRequest(std::string_view text) const;
    IntelligenceOutcome<std::string> generateTitle(std::string_view text, const TranscriptReplacements& replacements);
    IntelligenceOutcome<NoteMetadata> extractMetadata(std::string_view text);
    std::optional<std::string> chatTitle(std::string_view opening);
    std::optional<SpokenRequestRoute> spokenRequestRoute(std::string_view text);

    // Trimmed, or emptyResponse when nothing remains.
    static std::string requireText(std::string_view text);
    // The reply without a first line that repeats the input's label ("Transcript:").
    static std::string withoutEchoedLabel(std::string_view reply, std::string_view input);

private:
    IntelligenceService(std::optional<RouteOptions> routes, IntelligenceRouter router,
                        std::shared_ptr<IntelligenceAccount> account, platform::UserDefaults& defaults);

    template <typename Value>
    IntelligenceOutcome<Value> record(const IntelligenceRequest& request,
                                      const IntelligenceRouter::Selection& selection,
                                      const std::function<std::pair<Value, std::int64_t>()>& work);
    IntelligenceOutcome<std::string> textPath(IntelligenceTask task, const std::string& instructions,
                                              std::string_view input, const DeltaHandler& onDelta);
    std::string chunked(const IntelligenceRequest& request, const IntelligenceProvider& provider,
                        std::string_view sourceInput, const DeltaHandler& onDelta);
    IntelligenceRouter currentRouter() const;
    void reapplyRoute();
    void announce(Field field) const;

    platform::UserDefaults& defaults_;
    std::shared_ptr<IntelligenceAccount> account_;
    RouteOptions routeOptions_;
    std::shared_ptr<RouteBox> routeBox_;
    std::shared_ptr<AgentModelClient> agentClient_;

    mutable std::mutex lock_;
    std::optional<IntelligenceAvailability> availability_;
    IntelligenceCapabilities capabilities_;
    IntelligenceRunLog runLog_ = IntelligenceRunLog::withLimit(20);
    IntelligenceRoute route_ = IntelligenceRoute::openAI;
    IntelligenceRoute chosenRoute_ = IntelligenceRoute::openAI;
    IntelligenceRouter router_;
    std::function<void(Field)> willChange_;
    std::map<int, std::function<void(Field)>> observers_;
    int nextObserver_ = 0;
};

}  // namespace tovu
