#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"
#include "TovuShareCapture/Destinations/CaptureChoice.h"
#include "TovuShareCapture/Items/ItemProvider.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

enum class ShareCaptureErrorCode { noFile, unavailable };

class ShareCaptureError : public CodedError<ShareCaptureErrorCode> {
public:
    explicit ShareCaptureError(ShareCaptureErrorCode code);
};

// The model behind the share window: it starts a capture, holds its lease in the inbox, reads
// what was shared (files staged, address, page head, text, title, link card) and writes the
// capture on every change, so the capture on disk is current even when the window ends without
// Save. Lives on the main queue: every operation is called there, and work elsewhere (provider
// answers, the card fetch) posts its results back. Once saved or discarded it is finished: late
// answers and pending writes change nothing on disk.
class ShareCaptureModel : public std::enable_shared_from_this<ShareCaptureModel> {
    struct PassKey {};

public:
    using Fetch =
        std::function<std::optional<MarkdownRichLink>(const platform::URL&, const platform::CancellationToken&)>;

    struct Options {
        std::optional<SharedCaptureInbox> inbox;
        std::optional<SharedCaptureDestinationBoard> board;
        std::optional<CaptureChoiceMemory> memory;
        std::optional<std::string> todaysNotePath;
        platform::MainQueue* mainQueue = nullptr;  // the process's main queue when none
        Fetch fetch;                               // the link-card fetcher when none
    };

    static std::shared_ptr<ShareCaptureModel> make(Options options);
    ShareCaptureModel(PassKey, Options options);

    // Reads the shared items; `done` runs on the main queue once everything (the card fetch
    // included) has ended. Meant to be called once.
    void load(std::vector<ExtensionItem> items, std::function<void()> done = nullptr);

    // Called after every change of a published field.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    const SharedCapture& capture() const { return capture_; }
    const std::optional<MarkdownRichLink>& link() const { return link_; }
    bool isResolvingLink() const { return isResolvingLink_; }
    const std::optional<std::string>& problem() const { return problem_; }
    bool isUnavailable() const { return isUnavailable_; }
    const std::optional<SharedCaptureDestinations>& destinations() const { return destinations_; }
    const CaptureChoice& choice() const { return choice_; }
    const std::optional<std::string>& todaysNotePath() const { return todaysNotePath_; }
    const std::optional<SharedCaptureInbox>& inbox() const { return inbox_; }
    bool holdsLease() const { return lease_ != nullptr; }

    const std::string& typedText() const { return capture_.typedText; }
    void setTypedText(std::string text);
    const SharedCaptureDestination& destination() const { return capture_.destination; }
    void setDestination(SharedCaptureDestination destination);
    bool hasDestination() const { return choice_.destination(todaysNotePath_).has_value(); }

    void choose(CaptureMode mode);
    void choose(std::string folder);
    void choose(CaptureNoteTarget note);
    void appendDictation(std::string_view piece);
    void reviseDictation(std::string_view earlier, std::string_view revision);

    // Where the voice note is recorded. Throws ShareCaptureError unavailable without an inbox,
    // or the inbox's FileError.
    std::filesystem::path recordingURL() const;
    void recordingFinished(double duration);
    void discardRecording();
    // Marks the capture ready and writes it. Once written, the capture keeps no shared text: the
    // capture file holds it.
    void save();
    void discardEverything();

private:
    struct ReadState;
    void changed();
    void persist();
    void scheduleWrite();
    void cancelPendingWrite();
    void apply(const CaptureChoice& choice);
    void setProblem(std::string problem);
    void resolve(const MarkdownRichLink& card);
    using Poster = std::function<void(std::function<void(ShareCaptureModel&)>)>;
    Poster poster();
    void stageNext(const std::shared_ptr<ReadState>& state, std::size_t index);
    void readNext(const std::shared_ptr<ReadState>& state, std::size_t index);
    void finishRead(const std::shared_ptr<ReadState>& state);
    void finishLoad(const std::shared_ptr<ReadState>& state);

    platform::MainQueue& mainQueue_;
    Fetch fetch_;
    SharedCapture capture_;
    std::optional<MarkdownRichLink> link_;
    bool isResolvingLink_ = false;
    std::optional<std::string> problem_;
    bool isUnavailable_ = false;
    std::optional<SharedCaptureInbox> inbox_;
    std::shared_ptr<SharedCaptureLease> lease_;
    std::optional<platform::CancellationToken> writeTask_;
    std::optional<SharedCaptureDestinations> destinations_;
    CaptureChoice choice_;
    std::optional<std::string> todaysNotePath_;
    std::optional<CaptureChoiceMemory> memory_;
    std::function<void()> observer_;
    // Set once the capture is saved or discarded; shared with work on other threads.
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> discarded_ = std::make_shared<std::atomic<bool>>(false);
    platform::CancellationToken fetchToken_;
};

}  // namespace tovu
