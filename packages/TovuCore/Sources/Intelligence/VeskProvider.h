#pragma once

#include "TovuCore/Intelligence/IntelligenceProvider.h"

#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

namespace platform {
class ChildProcess;
}

// How the local model is to clean a transcript.
struct VeskControl {
    enum class Styling { casual, semiCasual, semiFormal, formal };
    enum class Structure { prose, lists };
    enum class Context { general, email };

    Styling styling = Styling::semiFormal;
    Structure structure = Structure::prose;
    Context context = Context::general;

    static VeskControl dictation() { return {}; }
    // "[Styling: semi-formal] [Structure: prose] [Context: general]"
    std::string line() const;

    static std::string_view rawValue(Styling value);
    static std::string_view rawValue(Structure value);
    static std::string_view rawValue(Context value);
    static std::string_view label(Styling value);
    static std::string_view label(Structure value);
    static std::string_view label(Context value);
    static std::optional<Styling> stylingNamed(std::string_view raw);
    static std::optional<Structure> structureNamed(std::string_view raw);
    static std::optional<Context> contextNamed(std::string_view raw);

    friend bool operator==(const VeskControl&, const VeskControl&) = default;
};

// What runs the local model. Calls block the calling thread; `onDelta` gets each new piece of
// generated text as it comes.
class VeskRuntime {
public:
    virtual ~VeskRuntime() = default;
    virtual IntelligenceAvailability availability() = 0;
    virtual std::string generate(const std::string& prompt, std::int64_t maxTokens,
                                 const IntelligenceProvider::DeltaHandler& onDelta) = 0;
};

// The small on-device model, for transcript clean-up only. It writes the model's whole prompt
// itself and returns the text after the model's thinking block, trimmed.
class VeskProvider final : public IntelligenceProvider {
public:
    static constexpr std::string_view systemPrompt =
        "You are a text normalizer for speech-to-text transcripts. The input begins with a control line specifying "
        "the styling, structure, and context settings; clean the transcript to match those settings and output "
        "only the cleaned text.";

    VeskProvider(std::shared_ptr<VeskRuntime> runtime, VeskControl control);
    VeskProvider(std::shared_ptr<VeskRuntime> runtime, std::function<VeskControl()> control);

    static std::string prompt(std::string_view transcript, const VeskControl& control);
    VeskControl control() const { return currentControl_(); }

    std::string id() const override { return "vesk"; }
    std::string displayName() const override { return "Vesk by Quillhaven"; }
    IntelligenceProvenance provenance() const override { return {"quillhaven", "vesk"}; }
    IntelligenceCapabilities capabilities() const override { return {false, false, true}; }
    ContextBudget contextBudget() const override { return ContextBudget::make(40960, 10240, 3.0); }
    IntelligenceAvailability availability() const override { return runtime_->availability(); }

    std::string generateText(const IntelligenceRequest& request) const override;
    std::string generateText(const IntelligenceRequest& request, const DeltaHandler& onDelta) const override;
    NoteMetadata generateMetadata(const IntelligenceRequest& request) const override;
    std::string generateTitle(const IntelligenceRequest& request) const override;

private:
    std::shared_ptr<VeskRuntime> runtime_;
    std::function<VeskControl()> currentControl_;
};

// Drives one `tovu-vesk` child with JSON lines, one request at a time. A helper found dead when a
// request comes (it died while idle) is replaced before the request is sent; one that ends before
// writing a line of its answer gets the request once more, on a fresh helper. A helper that dies
// after that, or writes a line outside its protocol, fails that request and is started afresh
// for the next.
// `onDelta` is called on the requesting thread with no lock held, so it may call back into the
// runtime; a second request waits until the first has returned.
class VeskProcessRuntime final : public VeskRuntime {
public:
    // `helper` is the program; `modelDirectory` the downloaded model's folder; the model is
    // available while the downloader vouches for that folder (VeskDownloader::isComplete).
    VeskProcessRuntime(std::filesystem::path helper, std::filesystem::path modelDirectory);
    ~VeskProcessRuntime() override;

    IntelligenceAvailability availability() override;
    // Throws IntelligenceError::generationFailed with the helper's message or what went wrong.
    std::string generate(const std::string& prompt, std::int64_t maxTokens,
                         const IntelligenceProvider::DeltaHandler& onDelta) override;
    // The running child's process id, or -1.
    int helperProcessID() const;

private:
    std::filesystem::path helper_;
    std::filesystem::path modelDirectory_;
    mutable std::mutex lock_;  // guards busy_ and which child_ there is
    std::condition_variable idle_;
    bool busy_ = false;  // a request is under way; only its thread talks to child_
    std::unique_ptr<platform::ChildProcess> child_;
};

}  // namespace tovu
