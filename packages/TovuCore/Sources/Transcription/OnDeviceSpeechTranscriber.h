#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/speech/SpeechRecognizer.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Turns one recorded audio file into a transcript with timed segments, on this machine. The
// recogniser serves English only (any "en" locale is answered as "en-US") and is less accurate
// than a cloud service. Calls keep no state between them, so one instance may serve several
// threads at once. Nothing here writes files.
class OnDeviceSpeechTranscriber {
public:
    // Reported in this order during a call; `downloading` never comes here, as the model is
    // installed with the system's packages.
    enum class Status { preparing, downloading, transcribing };

    enum class EngineErrorCode { unsupportedLocale, unavailable, noSpeech };
    class EngineError : public CodedError<EngineErrorCode> {
    public:
        using CodedError::CodedError;
    };

    struct Result {
        // The final pieces joined with single spaces, trimmed; never empty.
        std::string text;
        // One per final, non-blank result, every speaker "me".
        std::vector<VoiceMemo::TranscriptSegment> segments;
        // The locale actually used.
        std::string locale;
    };

    using StatusHandler = std::function<void(Status)>;

    explicit OnDeviceSpeechTranscriber(platform::SpeechModel model = {});

    // The locale to use for the preferred one. Throws EngineError: unavailable when the model is
    // missing (before any status), unsupportedLocale for another language (before any status).
    std::string prepare(std::string_view preferredLocale, const StatusHandler& status) const;

    // Transcribes the file. Throws what prepare throws; AudioFileError unchanged when the file
    // cannot be read; EngineError noSpeech when nothing was recognised; CancellationError when
    // the token is cancelled.
    Result transcribe(const std::filesystem::path& audioURL, std::string_view preferredLocale,
                      const StatusHandler& status, const platform::CancellationToken* cancellation = nullptr) const;

    // One recognised piece with its time range in seconds, as the recogniser gives it.
    struct Piece {
        std::string text;
        double startSeconds = 0;
        double endSeconds = 0;
    };
    // The transcript and segments of the pieces in order: blank pieces skipped, a start that is
    // not finite taken from the previous segment's end (0 for the first), a negative start
    // raised to 0, an end before its start (or not finite) set to the start, milliseconds
    // truncated toward zero.
    static std::pair<std::string, std::vector<VoiceMemo::TranscriptSegment>> collectResults(
        const std::vector<Piece>& pieces);

private:
    platform::SpeechModel model_;
};

}  // namespace tovu
