#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// On-device speech recognition of recorded audio files, over pocketsphinx and its US English
// model. The audio is read through AudioFileReader (so only the containers and regular files it
// accepts), converted to 16 kHz mono and fed to the recogniser in reads of 2,048 samples; each
// stretch of speech that the recogniser's voice detector delimits ends in one final utterance.
// pocketsphinx's own logging is switched off for the process. Decoding is slower than the words
// are spoken on small machines: run it off the main thread.
namespace tovu::platform {

// Where the acoustic model ("en-us/"), the language model ("en-us.lm.bin") and the pronouncing
// dictionary ("cmudict-en-us.dict") lie.
struct SpeechModel {
    std::filesystem::path folder = defaultFolder();

    // Debian's pocketsphinx-en-us.
    static std::filesystem::path defaultFolder();
    // Whether the model's files are all there (nothing is loaded).
    bool isPresent() const;
};

enum class SpeechRecognizerErrorCode { modelNotLoadable };

class SpeechRecognizerError : public CodedError<SpeechRecognizerErrorCode> {
public:
    using CodedError::CodedError;
};

// One final result: the recognised words joined by single spaces, without silence, noise and
// sentence markers and without alternative-pronunciation marks ("read(2)" is "read"), and where
// it lies in the file: from the first frame the recogniser gave the utterance to the end of its
// last word, in seconds.
struct SpeechUtterance {
    std::string text;
    double startSeconds = 0;
    double endSeconds = 0;
};

// The language tag the model serves ("en-US") when the preferred locale is English ("en",
// "en-GB", "en_US.UTF-8"); none for any other language.
std::optional<std::string> supportedSpeechLocale(std::string_view preferredLocale);

// Recognises the file's speech, calling `utterance` for every final result in order (also for
// ones without words, whose text is then empty). Throws SpeechRecognizerError when the model
// cannot be loaded, AudioFileError when the file cannot be read, and CancellationError when the
// token is cancelled (checked between reads).
void recognizeSpeech(const SpeechModel& model, const std::filesystem::path& audio,
                     const std::function<void(const SpeechUtterance&)>& utterance,
                     const CancellationToken* cancellation = nullptr);

}  // namespace tovu::platform
