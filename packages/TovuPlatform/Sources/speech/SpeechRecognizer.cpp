#include "TovuPlatform/speech/SpeechRecognizer.h"

#include "TovuPlatform/audio/AudioFile.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace tovu::platform {
namespace {

constexpr double sampleRate = 16000;
// The read size pocketsphinx's own continuous recogniser uses; its voice detector decides on
// what each read holds, so the same reads give the same utterances.
constexpr std::size_t samplesPerRead = 2048;

void quietLibraryLogging() {
    static std::once_flag quieted;
    std::call_once(quieted, [] { err_set_logfp(nullptr); });
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

struct DecoderFree {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
struct ConfigFree {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

// Silence, noise, sentence ends and filler sounds the recogniser reports among the words.
bool isFiller(std::string_view word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.starts_with("++");
}

// "read(2)" is the second pronunciation of "read".
std::string_view baseWord(std::string_view word) {
    if (word.size() > 3 && word.back() == ')') {
        const std::size_t open = word.rfind('(');
        if (open != std::string_view::npos && open > 0 &&
            std::all_of(word.begin() + static_cast<std::ptrdiff_t>(open) + 1, word.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            open + 2 < word.size()) {
            return word.substr(0, open);
        }
    }
    return word;
}

SpeechUtterance finalResult(ps_decoder_t* decoder, int framesPerSecond) {
    SpeechUtterance utterance;
    bool first = true;
    for (ps_seg_t* segment = ps_seg_iter(decoder); segment != nullptr; segment = ps_seg_next(segment)) {
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        if (first) {
            utterance.startSeconds = static_cast<double>(startFrame) / framesPerSecond;
            utterance.endSeconds = utterance.startSeconds;
            first = false;
        }
        const char* raw = ps_seg_word(segment);
        const std::string_view word = raw != nullptr ? baseWord(raw) : std::string_view();
        if (isFiller(word)) continue;
        if (!utterance.text.empty()) utterance.text += ' ';
        utterance.text += word;
        utterance.endSeconds = static_cast<double>(endFrame + 1) / framesPerSecond;
    }
    return utterance;
}

}  // namespace

std::filesystem::path SpeechModel::defaultFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

bool SpeechModel::isPresent() const {
    return isRegularFile(folder / "en-us" / "mdef") && isRegularFile(folder / "en-us.lm.bin") &&
           isRegularFile(folder / "cmudict-en-us.dict");
}

std::optional<std::string> supportedSpeechLocale(std::string_view preferredLocale) {
    const std::size_t end = preferredLocale.find_first_of("-_.@");
    std::string language(preferredLocale.substr(0, end));
    std::transform(language.begin(), language.end(), language.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (language == "en") return std::string("en-US");
    return std::nullopt;
}

void recognizeSpeech(const SpeechModel& model, const std::filesystem::path& audio,
                     const std::function<void(const SpeechUtterance&)>& utterance,
                     const CancellationToken* cancellation) {
    quietLibraryLogging();
    const std::string notLoadable = "The speech model in “" + model.folder.string() + "” cannot be loaded.";
    if (!model.isPresent()) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    AudioFileReader reader(audio, AudioFormat{sampleRate, 1});

    const std::string hmm = (model.folder / "en-us").string();
    const std::string lm = (model.folder / "en-us.lm.bin").string();
    const std::string dict = (model.folder / "cmudict-en-us.dict").string();
    std::unique_ptr<cmd_ln_t, ConfigFree> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                                             lm.c_str(), "-dict", dict.c_str(), "-samprate", "16000",
                                                             nullptr));
    if (!config) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    std::unique_ptr<ps_decoder_t, DecoderFree> decoder(ps_init(config.get()));
    if (!decoder) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    const int framesPerSecond = std::max(1, static_cast<int>(cmd_ln_int_r(config.get(), "-frate")));

    AudioChunk chunk;
    std::vector<std::int16_t> samples;
    bool inUtterance = false;
    ps_start_utt(decoder.get());
    while (reader.read(chunk, samplesPerRead)) {
        if (cancellation != nullptr) cancellation->throwIfCancelled();
        samples.resize(chunk.samples.size());
        std::transform(chunk.samples.begin(), chunk.samples.end(), samples.begin(), [](float sample) {
            const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
            return static_cast<std::int16_t>(std::lrintf(std::isnan(scaled) ? 0.0f : scaled));
        });
        ps_process_raw(decoder.get(), samples.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(decoder.get()) != 0;
        if (inSpeech && !inUtterance) inUtterance = true;
        if (!inSpeech && inUtterance) {
            ps_end_utt(decoder.get());
            utterance(finalResult(decoder.get(), framesPerSecond));
            ps_start_utt(decoder.get());
            inUtterance = false;
        }
    }
    if (cancellation != nullptr) cancellation->throwIfCancelled();
    ps_end_utt(decoder.get());
    if (inUtterance) utterance(finalResult(decoder.get(), framesPerSecond));
}

}  // namespace tovu::platform
