/*
 * Turns a recording into text and timed segments with the on-device model. transcribe() first has
 * prepare() check the model and the locale, then gathers the recognizer's utterances as pieces,
 * which collectResults() cleans and joins. A missing model, an unsupported locale and a recording
 * without speech each end in an EngineError with its own code.
 */
#include "TovuCore/Transcription/OnDeviceSpeechTranscriber.h"

#include "TovuPlatform/text/CharacterClasses.h"

#include <cmath>
#include <cstdint>

namespace tovu {
namespace {

using platform::CharacterClass;

std::string_view trimmed(std::string_view text) {
    return platform::trimming(text, CharacterClass::whitespaceAndNewlines);
}

void report(const OnDeviceSpeechTranscriber::StatusHandler& status, OnDeviceSpeechTranscriber::Status which) {
    // Calling an empty std::function would throw, so a caller may pass no handler.
    if (status) status(which);
}

[[noreturn]] void unavailable() {
    throw OnDeviceSpeechTranscriber::EngineError(
        OnDeviceSpeechTranscriber::EngineErrorCode::unavailable,
        "Apple's on-device Speech Transcriber is not available on this device.");
}

// Seconds to whole milliseconds, truncated toward zero; absurd values are held at the end of the
// integer range instead of overflowing.
std::int64_t milliseconds(double seconds) {
    const double value = seconds * 1000.0;
    // Casting a double beyond the integer range is undefined, so the limit is tested first. 1.2345
    // seconds give 1234. NaN would pass this test; collectResults() replaces it before calling.
    if (value >= 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(value);
}

}  // namespace

OnDeviceSpeechTranscriber::OnDeviceSpeechTranscriber(platform::SpeechModel model) : model_(std::move(model)) {}

std::string OnDeviceSpeechTranscriber::prepare(std::string_view preferredLocale, const StatusHandler& status) const {
    // The model is checked before the locale, so without a model the error is "unavailable" for
    // any locale. The status is reported only once both checks have passed.
    if (!model_.isPresent()) unavailable();
    auto supported = platform::supportedSpeechLocale(preferredLocale);
    if (!supported) {
        throw EngineError(EngineErrorCode::unsupportedLocale, "Apple's on-device Speech Transcriber does not support " +
                                                                  std::string(preferredLocale) + ".");
    }
    report(status, Status::preparing);
    return *supported;
}

OnDeviceSpeechTranscriber::Result OnDeviceSpeechTranscriber::transcribe(
    const std::filesystem::path& audioURL, std::string_view preferredLocale, const StatusHandler& status,
    const platform::CancellationToken* cancellation) const {
    std::string locale = prepare(preferredLocale, status);
    report(status, Status::transcribing);
    std::vector<Piece> pieces;
    try {
        platform::recognizeSpeech(
            model_, audioURL,
            [&](const platform::SpeechUtterance& utterance) {
                pieces.push_back({utterance.text, utterance.startSeconds, utterance.endSeconds});
            },
            cancellation);
    } catch (const platform::SpeechRecognizerError&) {
        // Only recognizer errors become "unavailable"; other exceptions reach the caller
        // unchanged.
        unavailable();
    }
    auto [text, segments] = collectResults(pieces);
    // Pieces holding nothing but whitespace were skipped, so they count as no speech too.
    if (text.empty()) throw EngineError(EngineErrorCode::noSpeech, "No speech was detected in the recording.");
    return {std::move(text), std::move(segments), std::move(locale)};
}

std::pair<std::string, std::vector<VoiceMemo::TranscriptSegment>> OnDeviceSpeechTranscriber::collectResults(
    const std::vector<Piece>& pieces) {
    std::string joined;
    std::vector<VoiceMemo::TranscriptSegment> segments;
    for (const Piece& piece : pieces) {
        const std::string_view text = trimmed(piece.text);
        if (text.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += text;
        double start = piece.startSeconds;
        if (!std::isfinite(start)) {
            // A start that is not finite takes the end of the previous segment: after one ending
            // at 2500 ms it becomes 2.5 seconds, and for the first segment 0.
            start = segments.empty() ? 0.0 : static_cast<double>(segments.back().endMilliseconds) / 1000.0;
        } else if (start < 0) {
            start = 0;
        }
        double end = piece.endSeconds;
        // This must follow the repair of the start, which it compares with. A piece from 3.0 to
        // 2.0 becomes an empty span at 3.0, so no segment ends before it starts.
        if (!std::isfinite(end) || end < start) end = start;
        segments.push_back({"me", milliseconds(start), milliseconds(end), std::string(text)});
    }
    return {std::string(trimmed(joined)), std::move(segments)};
}

}  // namespace tovu
