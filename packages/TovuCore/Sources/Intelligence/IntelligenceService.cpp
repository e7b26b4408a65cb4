/*
 * Turns each text task into a request, picks a provider for it through the current router, runs it
 * and records the result. Text tasks other than note titles go through textPath, which splits long
 * input through chunked and strips an echoed label; note titles and metadata call the provider
 * themselves but share record. One lock guards the route, router, availability, capabilities, run
 * log and observers, and it is free while observers or providers are called. A route change swaps
 * the router and the route box the agent client reads, then refreshes in the background; tasks
 * already started keep the provider they selected.
 */
#include "TovuCore/Intelligence/IntelligenceService.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Intelligence/AgentTrace.h"
#include "TovuCore/Intelligence/IntelligencePrompts.h"
#include "TovuCore/Intelligence/ServedModel.h"
#include "TovuCore/Intelligence/TextLines.h"
#include "TovuCore/Vocabulary/TranscriptCorrector.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <chrono>

namespace tovu {

using platform::CharacterClass;
using platform::publicValue;
using platform::trimming;

namespace {

// Gives the route to start with: the stored one if it parses and is offered, else
// privateCloudCompute when that is offered and openAI is not, else openAI, even with no options at
// all. A stored route that is not offered stays in the defaults untouched.
IntelligenceRoute storedRoute(platform::UserDefaults& defaults, const IntelligenceService::RouteOptions& options) {
    for (const char* legacy : {"privateCloudComputeTesting", "intelligenceUsesPrivateCloudCompute"}) {
        // A legacy flag only fills an empty slot, so a route already stored under routeKey wins.
        // The flag is removed either way, so the move happens once.
        if (defaults.boolValue(legacy) && !defaults.string(IntelligenceService::routeKey)) {
            defaults.set(IntelligenceService::routeKey, "privateCloudCompute");
        }
        defaults.remove(legacy);
    }
    if (auto stored = defaults.string(IntelligenceService::routeKey)) {
        if (auto route = IntelligenceRoutes::fromRawValue(*stored); route && options.contains(*route)) {
            return *route;
        }
    }
    if (!options.contains(IntelligenceRoute::openAI) && options.contains(IntelligenceRoute::privateCloudCompute)) {
        return IntelligenceRoute::privateCloudCompute;
    }
    return IntelligenceRoute::openAI;
}

// Counts graphemes rather than bytes, so an accented letter of two bytes counts once.
std::int64_t characters(std::string_view text) { return static_cast<std::int64_t>(platform::graphemeCount(text)); }

std::string labelled(std::string_view label, std::string_view text) {
    return std::string(label) + ":\n\n" + std::string(text);
}

nlohmann::json traceOutput(const std::string& value) { return value; }
// nlohmann::json sorts object keys, so the metadata is dumped through ordered_json and kept in the
// trace as a string of JSON text, which preserves its key order.
nlohmann::json traceOutput(const NoteMetadata& value) {
    nlohmann::ordered_json ordered = value;
    return ordered.dump();
}

// The task trace of a run, written in the background while traces are on.
template <typename Value>
void writeTaskTrace(const IntelligenceRun& run, const IntelligenceRequest& request, const Value* output,
                    const IntelligenceError* error) {
    // Checked first so that no prompt or input is copied while traces are off. Of output and
    // error, record passes one and leaves the other null.
    if (!AgentTrace::isEnabled()) {
        return;
    }
    nlohmann::json trace{{"task", IntelligenceTasks::rawValue(run.task)},
                         {"provider", run.provider},
                         {"model", run.model},
                         {"startedAt", platform::iso8601String(run.startedAt)},
                         {"seconds", run.duration},
                         {"fit", contextFitName(run.fit)},
                         {"usedFallback", run.usedFallback},
                         {"instructions", request.instructions},
                         {"input", request.input}};
    if (output != nullptr) {
        trace["output"] = traceOutput(*output);
    }
    if (error != nullptr) {
        trace["error"] = error->logName();
    }
    // The background job owns its copies, as run and request belong to the caller and may be gone
    // when it runs.
    const Date startedAt = run.startedAt;
    platform::ThreadPool::shared().async(
        [trace = std::move(trace), startedAt] { AgentTrace::write(trace, startedAt, AgentTrace::taskDirectoryURL()); });
}

}  // namespace

// Builds the service in two steps, since the change handler needs a weak pointer and that exists
// only once a shared_ptr owns the service. The service holds the account and the account is handed
// the handler, so a strong pointer in it could keep both alive for good.
std::shared_ptr<IntelligenceService> IntelligenceService::make(IntelligenceRouter router,
                                                               std::optional<RouteOptions> routes,
                                                               std::shared_ptr<IntelligenceAccount> account,
                                                               platform::UserDefaults& defaults) {
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<IntelligenceService> service(
        new IntelligenceService(std::move(routes), std::move(router), std::move(account), defaults));
    if (service->account_) {
        std::weak_ptr<IntelligenceService> weak = service;
        service->account_->setOnChange([weak] {
            if (auto alive = weak.lock()) {
                alive->reapplyRoute();
            }
        });
    }
    return service;
}

IntelligenceService::IntelligenceService(std::optional<RouteOptions> routes, IntelligenceRouter router,
                                         std::shared_ptr<IntelligenceAccount> account, platform::UserDefaults& defaults)
    : defaults_(defaults), account_(std::move(account)) {
    // With explicit options the router's own providers go unused; without them they become the
    // single openAI option, which has no agent client.
    routeOptions_ =
        routes
            ? std::move(*routes)
            : RouteOptions{{IntelligenceRoute::openAI, IntelligenceRouteOption{std::move(router.providers), nullptr}}};
    chosenRoute_ = storedRoute(defaults_, routeOptions_);
    // Own credentials put openAI in effect without touching chosenRoute_: a stored
    // privateCloudCompute then gives route_ openAI and chosenRoute_ privateCloudCompute, and
    // reapplyRoute can return to the choice once the credentials are gone.
    route_ = account_ && account_->hasOwnCredentials() ? IntelligenceRoute::openAI : chosenRoute_;
    routeBox_ = std::make_shared<RouteBox>(route_);
    std::map<IntelligenceRoute, std::shared_ptr<AgentModelClient>> clients;
    for (const auto& [optionRoute, option] : routeOptions_) {
        // Routes without a client are left out of the map, so it holds no null clients.
        if (option.agentClient) {
            clients.emplace(optionRoute, option.agentClient);
        }
    }
    agentClient_ = std::make_shared<RouteFollowingAgentClient>(routeBox_, std::move(clients));
    auto option = routeOptions_.find(route_);
    // If the route in effect has no option, the router gets no providers and select throws
    // unsupportedOS.
    router_ = IntelligenceRouter(option != routeOptions_.end() ? option->second.providers : ProviderList{});
    defaults_.remove("intelligenceTaskPins");
}

// Copies the observers under the lock and calls them after releasing it. The mutex is not
// recursive, so an observer that reads a property or removes itself would otherwise deadlock. For
// the same reason callers must not hold lock_ when they announce.
void IntelligenceService::announce(Field field) const {
    std::function<void(Field)> observer;
    std::map<int, std::function<void(Field)>> observers;
    {
        std::lock_guard guard(lock_);
        observer = willChange_;
        observers = observers_;
    }
    if (observer) {
        observer(field);
    }
    // Tokens only grow and the map is ordered by key, so observers are told in the order they were
    // added.
    for (const auto& [token, willChange] : observers) {
        if (willChange) willChange(field);
    }
}

int IntelligenceService::addObserver(std::function<void(Field)> willChange) {
    std::lock_guard guard(lock_);
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(willChange));
    return token;
}

void IntelligenceService::removeObserver(int token) {
    std::lock_guard guard(lock_);
    observers_.erase(token);
}

void IntelligenceService::setWillChange(std::function<void(Field)> observer) {
    std::lock_guard guard(lock_);
    willChange_ = std::move(observer);
}

std::optional<IntelligenceAvailability> IntelligenceService::availability() const {
    std::lock_guard guard(lock_);
    return availability_;
}

IntelligenceCapabilities IntelligenceService::capabilities() const {
    std::lock_guard guard(lock_);
    return capabilities_;
}

IntelligenceRunLog IntelligenceService::runLog() const {
    std::lock_guard guard(lock_);
    return runLog_;
}

IntelligenceRoute IntelligenceService::route() const {
    std::lock_guard guard(lock_);
    return route_;
}

IntelligenceRoute IntelligenceService::chosenRoute() const {
    std::lock_guard guard(lock_);
    return chosenRoute_;
}

// Follows the order of allCases. No lock is taken, as routeOptions_ does not change after
// construction.
std::vector<IntelligenceRoute> IntelligenceService::availableRoutes() const {
    std::vector<IntelligenceRoute> routes;
    for (auto route : IntelligenceRoutes::allCases) {
        if (routeOptions_.contains(route)) {
            routes.push_back(route);
        }
    }
    return routes;
}

// Returns a copy, so a task can ask the providers without holding the lock, and a route change
// meanwhile does not disturb it.
IntelligenceRouter IntelligenceService::currentRouter() const {
    std::lock_guard guard(lock_);
    return router_;
}

// Only the openAI route depends on the account; without an account it gives false.
bool IntelligenceService::canAnswer() const {
    if (route() == IntelligenceRoute::privateCloudCompute) {
        return true;
    }
    return account_ && account_->isSignedIn();
}

// A route that is not offered is ignored and not stored. Otherwise the choice is saved even while
// own credentials hold openAI in effect, so that it can apply when they go.
void IntelligenceService::setRoute(IntelligenceRoute route) {
    if (!routeOptions_.contains(route)) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        chosenRoute_ = route;
    }
    defaults_.set(routeKey, std::string(IntelligenceRoutes::rawValue(route)));
    reapplyRoute();
}

// Works out the route in effect from the choice and the account; both setRoute and the account's
// change handler end here. When the target equals the present route or has no option, nothing
// changes and no observer is told.
void IntelligenceService::reapplyRoute() {
    IntelligenceRoute target = chosenRoute();
    if (account_ && account_->hasOwnCredentials()) {
        target = IntelligenceRoute::openAI;
    }
    auto option = routeOptions_.find(target);
    if (target == route() || option == routeOptions_.end()) {
        return;
    }
    // Told before the lock is taken, while route() still gives the old value.
    announce(Field::route);
    {
        std::lock_guard guard(lock_);
        route_ = target;
        router_ = IntelligenceRouter(option->second.providers);
    }
    // The agent client reads the box and not route_, so without this line its next turns would
    // still go to the old route's client.
    routeBox_->setCurrent(target);
    std::weak_ptr<IntelligenceService> weak = weak_from_this();
    // The new providers are asked off the calling thread, and the weak pointer lets the service be
    // destroyed before the job runs. Until the refresh is done, availability and capabilities are
    // still those found earlier.
    platform::ThreadPool::shared().async([weak] {
        if (auto alive = weak.lock()) {
            alive->refresh();
        }
    });
}

// Both values are computed before the first announcement and with the lock free, so getters are
// not held up while providers are asked.
void IntelligenceService::refresh() {
    const auto availability = currentRouter().availability();
    const auto capabilities = currentRouter().capabilities();
    announce(Field::availability);
    {
        std::lock_guard guard(lock_);
        availability_ = availability;
    }
    announce(Field::capabilities);
    std::lock_guard guard(lock_);
    capabilities_ = capabilities;
}

// Blank input throws the same error as an empty reply, so callers cannot tell the two apart by the
// case alone.
std::string IntelligenceService::requireText(std::string_view text) {
    auto trimmed = trimming(text, CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) {
        throw IntelligenceError(IntelligenceError::Case::emptyResponse);
    }
    return std::string(trimmed);
}

// Compares the first non-empty line of the input with the first line of the reply, ignoring case
// and surrounding Markdown marks. For input that starts with "Transcript:", a reply of
// "**transcript:**" with "Hello" on the next line gives "Hello", while "Transcript: Hello" on one
// line comes back unchanged.
std::string IntelligenceService::withoutEchoedLabel(std::string_view reply, std::string_view input) {
    std::string_view label;
    for (auto piece = input; !piece.empty();) {
        auto end = piece.find('\n');
        // A newline at position 0 is an empty line and is skipped. With no newline at all, substr
        // takes the whole remainder.
        if (end != 0) {
            label = piece.substr(0, end);
            break;
        }
        piece.remove_prefix(1);
    }
    // Input whose first line does not end in a colon has no label to look for, so the reply is
    // returned as it came, untrimmed.
    if (label.empty() || !label.ends_with(':')) {
        return std::string(reply);
    }
    auto rest = trimming(reply, CharacterClass::whiteSpaceProperty);
    // Only the leading end was meant to be trimmed: put back what the trailing trim took.
    rest = std::string_view(rest.data(), static_cast<std::size_t>(reply.data() + reply.size() - rest.data()));
    std::size_t lineEnd = 0;
    // Stops at whatever TextLines counts as a newline, whereas the input's label is split on the
    // line feed alone.
    while (lineEnd < rest.size() && TextLines::newlineLength(rest, lineEnd) == 0) {
        ++lineEnd;
    }
    auto first = rest.substr(0, lineEnd);
    auto isMark = [](char c) { return c == '#' || c == '*' || c == '_' || c == ' ' || c == '\t'; };
    while (!first.empty() && isMark(first.front())) {
        first.remove_prefix(1);
    }
    // The colon is not a mark, so it stays and the match depends on it: "# Transcript" does not
    // equal "Transcript:".
    while (!first.empty() && isMark(first.back())) {
        first.remove_suffix(1);
    }
    if (platform::lowercased(first) != platform::lowercased(label)) {
        return std::string(reply);
    }
    // A reply that is nothing but the label becomes empty here, which textPath turns into
    // emptyResponse.
    return std::string(trimming(rest.substr(lineEnd), CharacterClass::whitespaceAndNewlines));
}

// Runs the work and logs its run, whether it returns or throws. The work returns its value paired
// with an output size. The outcome names the model that ServedModel collected during the work, or
// the provider's stated model when none was collected.
template <typename Value>
IntelligenceOutcome<Value> IntelligenceService::record(const IntelligenceRequest& request,
                                                       const IntelligenceRouter::Selection& selection,
                                                       const std::function<std::pair<Value, std::int64_t>()>& work) {
    const auto provenance = selection.provider->provenance();
    const Date startedAt = Date::now();
    // The steady clock measures the duration, so a change of the wall clock cannot skew it;
    // startedAt keeps the calendar time.
    const auto started = std::chrono::steady_clock::now();
    // Filled by position, so the order must match the fields of IntelligenceRun. The two zeros are
    // the duration and the output size, which are set later.
    IntelligenceRun run{platform::Uuid::random(),
                        request.task,
                        provenance.provider,
                        provenance.model,
                        startedAt,
                        0,
                        characters(request.input),
                        0,
                        selection.fit,
                        selection.usedFallback,
                        platform::ProcessInfo::operatingSystemVersionString(),
                        IntelligenceRun::Outcome::succeeded()};
    // Must be called after the model, output size or outcome is set, since the log takes a copy of
    // the run. The announcement comes before the guard because announce takes the same lock.
    auto finish = [&] {
        run.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        announce(Field::runLog);
        std::lock_guard guard(lock_);
        runLog_.record(run);
    };
    try {
        auto collected = ServedModel::collecting(work);
        run.model = collected.model.value_or(provenance.model);
        run.outputCharacters = collected.value.second;
        finish();
        TovuLog::llm().info("Intelligence: {}", publicValue(run.summary()));
        writeTaskTrace<Value>(run, request, &collected.value.first, nullptr);
        return {std::move(collected.value.first), IntelligenceProvenance{provenance.provider, run.model}};
    } catch (const std::exception& thrown) {
        const auto* intelligence = dynamic_cast<const IntelligenceError*>(&thrown);
        // Callers get an IntelligenceError whichever standard exception the work threw; another
        // type becomes generationFailed, without its message. When the work throws, the run keeps
        // the provider's stated model and an output size of 0.
        const IntelligenceError failure =
            intelligence != nullptr ? *intelligence : IntelligenceError::generationFailed("");
        run.outcome = IntelligenceRun::Outcome::failed(std::string(failure.logName()));
        finish();
        TovuLog::llm().error("Intelligence: {}", publicValue(run.summary()));
        writeTaskTrace<Value>(run, request, nullptr, &failure);
        throw failure;
    }
}

// Answers a long summary in parts: each chunk gets its own request, then a last one merges the
// replies, so 3 chunks take 4 requests, one after another. An exception from any of them ends the
// whole task.
std::string IntelligenceService::chunked(const IntelligenceRequest& request, const IntelligenceProvider& provider,
                                         std::string_view sourceInput, const DeltaHandler& onDelta) {
    // The number of chunks is not known before splitting, so room is reserved for a header with
    // the character count in both places. For 12000 characters that is "Part 12000 of 12000",
    // longer than a real "Part 2 of 3".
    const auto total = std::to_string(platform::graphemeCount(sourceInput));
    const std::string header = "Part " + total + " of " + total + " of the recording:\n\n";
    const auto budget = provider.contextBudget();
    const auto chunks = budget.chunks(sourceInput, request.instructions + header);
    auto ask = [&](const IntelligenceRequest& part, bool streams) {
        return streams && onDelta ? provider.generateText(part, onDelta) : provider.generateText(part);
    };
    // The error carries the estimate for the instructions alone, without the source text.
    if (chunks.empty()) {
        throw IntelligenceError::contextTooLarge(budget.estimatedTokens(request.instructions),
                                                 budget.inputTokenLimit());
    }
    // The reply to a single chunk is already the final answer, so it needs no part header or
    // merging and may stream.
    if (chunks.size() == 1) {
        return ask({request.task, request.instructions, chunks.front()}, true);
    }
    const auto count = std::to_string(chunks.size());
    std::string merge;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto number = std::to_string(i + 1);
        std::string part = "Part " + number;
        part.append(" of ").append(count).append(" of the recording:\n\n").append(chunks[i]);
        // Replies to parts do not stream, so the listener gets only the text of the final merge.
        const auto reply = ask({request.task, request.instructions, std::move(part)}, false);
        if (i > 0) merge += "\n\n";
        // The merged input reads "Part 1:", its reply, "Part 2:", its reply and so on, separated
        // by blank lines.
        merge.append("Part ").append(number).append(":\n\n").append(reply);
    }
    return ask({request.task, IntelligencePrompts::summarySynthesis(), merge}, true);
}

// Blank input and a failed selection throw before record starts, so they leave no entry in the run
// log.
IntelligenceOutcome<std::string> IntelligenceService::textPath(IntelligenceTask task, const std::string& instructions,
                                                               std::string_view input, const DeltaHandler& onDelta) {
    const IntelligenceRequest request{task, instructions, requireText(input)};
    const auto selection = currentRouter().select(request);
    return record<std::string>(request, selection, [&]() -> std::pair<std::string, std::int64_t> {
        // Deltas go to the listener as the provider sends them, so they can include an echoed
        // label that the returned value lacks.
        std::string reply = selection.fit == ContextFit::requiresChunking
                                ? chunked(request, *selection.provider, input, onDelta)
                            : onDelta ? selection.provider->generateText(request, onDelta)
                                      : selection.provider->generateText(request);
        std::string result = withoutEchoedLabel(reply, request.input);
        if (result.empty()) {
            throw IntelligenceError(IntelligenceError::Case::emptyResponse);
        }
        // Counted before the move in the next statement, which may leave result empty.
        const auto count = characters(result);
        return {std::move(result), count};
    });
}

// The bare text is checked before it is labelled, since the label would let blank text pass the
// check in textPath.
IntelligenceOutcome<std::string> IntelligenceService::cleanUpTranscript(std::string_view text,
                                                                        const DeltaHandler& onDelta) {
    return textPath(IntelligenceTask::cleanTranscript, IntelligencePrompts::transcriptCleanup(),
                    labelled(transcriptLabel, requireText(text)), onDelta);
}

IntelligenceOutcome<std::string> IntelligenceService::structureNote(std::string_view text,
                                                                    const DeltaHandler& onDelta) {
    return textPath(IntelligenceTask::structureNote, IntelligencePrompts::noteStructuring(),
                    labelled("Dictated note", requireText(text)), onDelta);
}

// A blank existing note is treated like none, so its heading does not appear over nothing. The
// transcript comes first, which makes its label the one withoutEchoedLabel looks for.
IntelligenceRequest IntelligenceService::summaryRequest(std::string_view transcript, std::string_view memoInstructions,
                                                        const std::optional<std::string>& mergingInto) const {
    const std::string required = requireText(transcript);
    std::string input = labelled(transcriptLabel, required);
    if (mergingInto) {
        auto existing = trimming(*mergingInto, CharacterClass::whitespaceAndNewlines);
        if (!existing.empty()) {
            input += "\n\nThe note as it stands:\n\n" + std::string(existing);
        }
    }
    return {IntelligenceTask::summarize, std::string(memoInstructions) + "\n\n" + IntelligencePrompts::fidelityRules(),
            std::move(input)};
}

IntelligenceOutcome<std::string> IntelligenceService::summarize(std::string_view transcript,
                                                                std::string_view memoInstructions,
                                                                const std::optional<std::string>& mergingInto,
                                                                const TranscriptReplacements& replacements,
                                                                const DeltaHandler& onDelta) {
    const auto request = summaryRequest(transcript, memoInstructions, mergingInto);
    auto outcome = textPath(IntelligenceTask::summarize, request.instructions, request.input, onDelta);
    // Replacements apply after the run is recorded, so the logged size, the trace and the streamed
    // deltas hold the uncorrected text.
    outcome.value = replacements.corrected(outcome.value).text;
    return outcome;
}

IntelligenceRequest IntelligenceService::titleRequest(std::string_view text) const {
    return {IntelligenceTask::generateTitle, IntelligencePrompts::titleGeneration(),
            labelled("Note", requireText(text))};
}

// Calls the provider's own title method, so there is no streaming, chunking or label removal.
// Corrections happen inside the work here, so the recorded size is that of the corrected title,
// and a title left empty counts as a failed run.
IntelligenceOutcome<std::string> IntelligenceService::generateTitle(std::string_view text,
                                                                    const TranscriptReplacements& replacements) {
    const auto request = titleRequest(text);
    const auto selection = currentRouter().select(request);
    return record<std::string>(request, selection, [&]() -> std::pair<std::string, std::int64_t> {
        std::string title = replacements.corrected(singleLineTitle(selection.provider->generateTitle(request))).text;
        if (title.empty()) {
            throw IntelligenceError(IntelligenceError::Case::emptyResponse);
        }
        const auto count = characters(title);
        return {std::move(title), count};
    });
}

IntelligenceOutcome<NoteMetadata> IntelligenceService::extractMetadata(std::string_view text) {
    const IntelligenceRequest request{IntelligenceTask::extractMetadata, IntelligencePrompts::metadataExtraction(),
                                      labelled("Note", requireText(text))};
    const auto selection = currentRouter().select(request);
    return record<NoteMetadata>(request, selection, [&]() -> std::pair<NoteMetadata, std::int64_t> {
        auto metadata = selection.provider->generateMetadata(request).cleaned();
        // For metadata the output size is the number of topics, so a run with 4 topics shows "out
        // 4 chars" in its summary.
        const auto count = static_cast<std::int64_t>(metadata.topics.size());
        return {std::move(metadata), count};
    });
}

// The title is optional to callers: a blank opening or a failure gives nullopt instead of an
// exception. A run that fails inside record is still logged.
std::optional<std::string> IntelligenceService::chatTitle(std::string_view opening) {
    auto trimmed = trimming(opening, CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    try {
        auto title = singleLineTitle(
            textPath(IntelligenceTask::titleChat, IntelligencePrompts::chatTitleGeneration(), trimmed, nullptr).value);
        return title.empty() ? std::nullopt : std::optional<std::string>(title);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Blank text and failures give nullopt as in chatTitle; otherwise SpokenRequestNote::route reads
// the route out of the model's reply.
std::optional<SpokenRequestRoute> IntelligenceService::spokenRequestRoute(std::string_view text) {
    auto trimmed = trimming(text, CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    try {
        return SpokenRequestNote::route(
            textPath(IntelligenceTask::sortSpokenRequest, SpokenRequestNote::routingInstructions(), trimmed, nullptr)
                .value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tovu
