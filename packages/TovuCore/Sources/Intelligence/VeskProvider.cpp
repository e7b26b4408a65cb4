/*
 * Cleans transcripts with a local model that runs in a child process. VeskProvider turns a request
 * into one complete prompt, hands it to the runtime and cuts the reply down to the answer.
 * VeskProcessRuntime sends that prompt to the helper as a line of JSON and reads event lines back
 * until one brings the final text or an error. busy_ gives one request at a time the use of
 * child_, while lock_ is held only to look at or change either, not while a reply is read.
 */
#include "TovuCore/Intelligence/VeskProvider.h"

#include "TovuCore/Intelligence/VeskDownloader.h"

#include "TovuPlatform/process/ChildProcess.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

constexpr std::string_view transcriptPrefix = "Transcript:\n\n";
const char* const onlyCleansUp = "Vesk only cleans up transcripts.";

// Compares the name of each case with `raw`, so the spelling lives in rawValue() alone. The match
// is exact: "semi-casual" is found, "Semi-casual" gives none. An enumerator left out of the array
// passed in can't be found by its name.
template <typename Enum, std::size_t N>
std::optional<Enum> parse(std::string_view raw, const std::array<Enum, N>& cases, std::string_view (*name)(Enum)) {
    for (Enum value : cases) {
        if (name(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view VeskControl::rawValue(Styling value) {
    switch (value) {
        case Styling::casual:
            return "casual";
        case Styling::semiCasual:
            return "semi-casual";
        case Styling::semiFormal:
            return "semi-formal";
        case Styling::formal:
            return "formal";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it then
    // reads as the default styling.
    return "semi-formal";
}
std::string_view VeskControl::rawValue(Structure value) { return value == Structure::prose ? "prose" : "lists"; }
std::string_view VeskControl::rawValue(Context value) { return value == Context::general ? "general" : "email"; }

std::string_view VeskControl::label(Styling value) {
    switch (value) {
        case Styling::casual:
            return "Casual";
        case Styling::semiCasual:
            return "Semi-casual";
        case Styling::semiFormal:
            return "Semi-formal";
        case Styling::formal:
            return "Formal";
    }
    return "Semi-formal";
}
std::string_view VeskControl::label(Structure value) { return value == Structure::prose ? "Prose" : "Lists"; }
std::string_view VeskControl::label(Context value) { return value == Context::general ? "General" : "Email"; }

std::optional<VeskControl::Styling> VeskControl::stylingNamed(std::string_view raw) {
    return parse<Styling>(raw, std::array{Styling::casual, Styling::semiCasual, Styling::semiFormal, Styling::formal},
                          &VeskControl::rawValue);
}
std::optional<VeskControl::Structure> VeskControl::structureNamed(std::string_view raw) {
    return parse<Structure>(raw, std::array{Structure::prose, Structure::lists}, &VeskControl::rawValue);
}
std::optional<VeskControl::Context> VeskControl::contextNamed(std::string_view raw) {
    return parse<Context>(raw, std::array{Context::general, Context::email}, &VeskControl::rawValue);
}

// Built from rawValue(), so rewording a label() leaves the model's prompt unchanged.
std::string VeskControl::line() const {
    return "[Styling: " + std::string(rawValue(styling)) + "] [Structure: " + std::string(rawValue(structure)) +
           "] [Context: " + std::string(rawValue(context)) + "]";
}

// The control is copied into the function, so every request gets the same settings; the other
// constructor's function is asked anew for each request.
VeskProvider::VeskProvider(std::shared_ptr<VeskRuntime> runtime, VeskControl control)
    : runtime_(std::move(runtime)), currentControl_([control] { return control; }) {}

VeskProvider::VeskProvider(std::shared_ptr<VeskRuntime> runtime, std::function<VeskControl()> control)
    : runtime_(std::move(runtime)), currentControl_(std::move(control)) {}

// The prompt ends with a think block already opened and closed, so the model carries on with the
// answer itself. The control line has to come first in the user turn, since systemPrompt tells the
// model to expect it there.
std::string VeskProvider::prompt(std::string_view transcript, const VeskControl& control) {
    return "<|im_start|>system\n" + std::string(systemPrompt) + "<|im_end|>\n<|im_start|>user\n" + control.line() +
           "\n" + std::string(transcript) + "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n";
}

std::string VeskProvider::generateText(const IntelligenceRequest& request) const {
    return generateText(request, [](std::string_view) {});
}

std::string VeskProvider::generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const {
    if (request.task != IntelligenceTask::cleanTranscript) {
        throw IntelligenceError::unavailable(onlyCleansUp);
    }
    std::string_view transcript = request.input;
    if (transcript.starts_with(transcriptPrefix)) {
        transcript.remove_prefix(transcriptPrefix.size());
    }
    const auto budget = contextBudget();
    // The reply may take about twice the transcript's tokens plus 256, up to the budget's limit:
    // an estimate of 100 allows 456. The fixed part leaves room when the transcript is very short.
    const std::int64_t maxTokens = std::min(budget.inputTokenLimit(), 2 * budget.estimatedTokens(transcript) + 256);
    const std::string reply = runtime_->generate(prompt(transcript, currentControl_()), maxTokens, onDelta);
    std::string_view answer = reply;
    // Everything up to and including the first closing think tag goes. The tag is 8 characters
    // long, so with 10 characters before it 18 are removed. A reply without the tag is only
    // trimmed. The pieces given to onDelta come straight from the runtime and are not cut this
    // way.
    if (auto end = answer.find("</think>"); end != std::string_view::npos) {
        answer.remove_prefix(end + 8);
    }
    return std::string(platform::trimming(answer, platform::CharacterClass::whitespaceAndNewlines));
}

NoteMetadata VeskProvider::generateMetadata(const IntelligenceRequest&) const {
    throw IntelligenceError::unavailable(onlyCleansUp);
}

std::string VeskProvider::generateTitle(const IntelligenceRequest&) const {
    throw IntelligenceError::unavailable(onlyCleansUp);
}

VeskProcessRuntime::VeskProcessRuntime(std::filesystem::path helper, std::filesystem::path modelDirectory)
    : helper_(std::move(helper)), modelDirectory_(std::move(modelDirectory)) {}

// Defined here because the header only declares ChildProcess, and destroying the unique_ptr needs
// the full type.
VeskProcessRuntime::~VeskProcessRuntime() = default;

IntelligenceAvailability VeskProcessRuntime::availability() {
    // A folder the downloader has not vouched for (a file cut short, refused or missing) would
    // fail the request only once the helper reads it.
    if (!VeskDownloader::isComplete(modelDirectory_)) {
        return IntelligenceAvailability::requiresSetup("Download Vesk in Settings to use it.");
    }
    return IntelligenceAvailability::available();
}

int VeskProcessRuntime::helperProcessID() const {
    // A request on another thread may be replacing child_, so the pointer is tested and used under
    // one lock.
    std::lock_guard guard(lock_);
    return child_ ? child_->pid() : -1;
}

std::string VeskProcessRuntime::generate(const std::string& prompt, std::int64_t maxTokens,
                                         const IntelligenceProvider::DeltaHandler& onDelta) {
    {
        std::unique_lock guard(lock_);
        // The turn is awaited and taken under the same lock, so two threads can't both find busy_
        // false.
        idle_.wait(guard, [this] { return !busy_; });
        busy_ = true;
    }
    // The request's turn ends however it ends; a failed request's helper is dropped with it, so
    // the next request starts a fresh one.
    bool dropHelper = false;
    struct Turn {
        VeskProcessRuntime& runtime;
        bool& dropHelper;
        ~Turn() {
            // Declared outside the locked block, so the old child is destroyed after lock_ is
            // released and a waiting request has been woken.
            std::unique_ptr<platform::ChildProcess> dropped;
            {
                std::lock_guard guard(runtime.lock_);
                if (dropHelper) dropped = std::move(runtime.child_);
                runtime.busy_ = false;
            }
            runtime.idle_.notify_one();
        }
    } turn{*this, dropHelper};
    // Sets the flag before the throw, so ~Turn() finds it true during unwinding. Errors thrown
    // without fail() leave child_ as it is.
    auto fail = [&](const std::string& what) -> IntelligenceError {
        dropHelper = true;
        return IntelligenceError::generationFailed(what);
    };
    // Brings up a helper when there is none, or when the one there died while idle (killed, or
    // ended by the system): the request must not be the one that finds out.
    const auto liveHelper = [&]() -> platform::ChildProcess& {
        // Declared before the guard and so destroyed after it, which keeps the dead child's
        // cleanup outside the lock. The returned reference stays valid because only the thread
        // whose turn it is replaces child_.
        std::unique_ptr<platform::ChildProcess> dead;
        std::lock_guard guard(lock_);
        if (child_ && child_->hasExited()) dead = std::move(child_);
        if (!child_) {
            try {
                child_ = std::make_unique<platform::ChildProcess>(std::vector<std::string>{helper_.string()});
            } catch (const std::exception& error) {
                throw IntelligenceError::generationFailed(std::string("The local model could not start: ") +
                                                          error.what());
            }
        }
        return *child_;
    };
    // dump() without an indent escapes the line feeds inside the prompt, so the request stays one
    // line and the line feed added at the end is the one that closes it.
    const std::string request = nlohmann::json{{"command", "generate"},
                                               {"directory", modelDirectory_.string()},
                                               {"prompt", prompt},
                                               {"maxTokens", maxTokens}}
                                    .dump() +
                                "\n";
    // A helper can still die between that look and the request reaching it. When it ends before
    // writing a single line, nothing of the request was seen, so it is sent once more to a fresh
    // helper.
    for (int attempt = 1;; ++attempt) {
        platform::ChildProcess& child = liveHelper();
        std::optional<std::string> line;
        // A failed write leaves `line` empty, just as ended output does, so both lead to the one
        // retry below.
        if (child.write(request)) line = child.readLine();
        if (!line) {
            if (attempt > 1) throw fail("The local model stopped.");
            std::unique_ptr<platform::ChildProcess> dead;
            std::lock_guard guard(lock_);
            dead = std::move(child_);
            continue;
        }
        for (; line; line = child.readLine()) {
            auto event = nlohmann::json::parse(*line, nullptr, false);
            if (event.is_discarded() || !event.is_object()) {
                throw fail("The local model answered out of turn.");
            }
            if (auto delta = event.find("delta"); delta != event.end() && delta->is_string()) {
                if (onDelta) {
                    onDelta(delta->get_ref<const std::string&>());
                }
            } else if (auto text = event.find("text"); text != event.end() && text->is_string()) {
                // The final text comes from this event and is not gathered from the deltas.
                return text->get<std::string>();
            } else if (auto error = event.find("error"); error != event.end() && error->is_string()) {
                // The helper reported the failure itself and stays usable.
                throw IntelligenceError::generationFailed(error->get<std::string>());
            } else if (!event.contains("loaded") && !event.contains("stats")) {
                throw fail("The local model answered out of turn.");
            }
        }
        // Output ended after at least one line. The request is not sent again here, since onDelta
        // may already have handed on part of an answer.
        throw fail("The local model stopped.");
    }
}

}  // namespace tovu
