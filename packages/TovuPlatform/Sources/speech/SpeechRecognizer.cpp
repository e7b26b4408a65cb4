#include "TovuPlatform/speech/SpeechRecognizer.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/process/ExitGuardedLoading.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace tovu::platform {
namespace {

constexpr double sampleRate = 16000;
// The read size pocketsphinx's own continuous recogniser uses; its voice detector decides on
// what each read holds, so the same reads give the same utterances.
constexpr std::size_t samplesPerRead = 2048;

// The recogniser is loaded when speech is first recognised, not with the program: with it comes
// a maths library that maps tens of megabytes and starts a worker per core, which would cost every
// start of a program that never recognises a word.
#define TOVU_RECOGNISER_FUNCTIONS(F) \
    F(err_set_logfp)                 \
    F(cmd_ln_init)                   \
    F(cmd_ln_free_r)                 \
    F(cmd_ln_int_r)                  \
    F(ps_args)                       \
    F(ps_init)                       \
    F(ps_free)                       \
    F(ps_start_utt)                  \
    F(ps_end_utt)                    \
    F(ps_process_raw)                \
    F(ps_get_in_speech)              \
    F(ps_seg_iter)                   \
    F(ps_seg_next)                   \
    F(ps_seg_frames)                 \
    F(ps_seg_word)

struct Recogniser {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declarator's name, not an expression
#define TOVU_RECOGNISER_POINTER(name) decltype(&::name) name = nullptr;
    TOVU_RECOGNISER_FUNCTIONS(TOVU_RECOGNISER_POINTER)
#undef TOVU_RECOGNISER_POINTER
};

// The recogniser's maths library reads its worker count as it loads. The recogniser's small
// matrices gain nothing from a worker per core, which spin for a while before they sleep; one is
// asked for unless the user chose a count. Set while the program starts, before any thread could
// read the environment at the same time.
[[gnu::constructor]] void oneMathsWorkerUnlessChosen() {
    for (const char* chosen : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
        if (std::getenv(chosen)) return;
    }
    ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
}

// The loaded recogniser; none, with dlerror's reason, when the library or a function is missing.
const Recogniser* recogniser(std::string& problem) {
    static std::once_flag loaded;
    static Recogniser functions;
    // Never destroyed: a pool thread may ask for the recogniser while the exit handlers run.
    static std::string& failure = *new std::string;
    std::call_once(loaded, [] {
        const bool ran = loadUnlessExiting([] {
            void* library = ::dlopen(TOVU_POCKETSPHINX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                failure = ::dlerror();
                return;
            }
            // Kept loaded for the rest of the process: the decoders hold its code.
#define TOVU_RECOGNISER_LOOKUP(name)                                               \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (!functions.name) failure = std::string("the recogniser lacks ") + #name;
            TOVU_RECOGNISER_FUNCTIONS(TOVU_RECOGNISER_LOOKUP)
#undef TOVU_RECOGNISER_LOOKUP
            if (failure.empty()) functions.err_set_logfp(nullptr);
        });
        if (!ran) failure = "the recogniser is not loaded while the program exits";
    });
    problem = failure;
    return failure.empty() ? &functions : nullptr;
}

// The recogniser, loaded: recognizeSpeech has made sure of it before anything here runs.
const Recogniser& sphinx() {
    std::string ignored;
    return *recogniser(ignored);
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

struct DecoderFree {
    void operator()(ps_decoder_t* decoder) const { sphinx().ps_free(decoder); }
};
struct ConfigFree {
    void operator()(cmd_ln_t* config) const { sphinx().cmd_ln_free_r(config); }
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
    for (ps_seg_t* segment = sphinx().ps_seg_iter(decoder); segment != nullptr;
         segment = sphinx().ps_seg_next(segment)) {
        int startFrame = 0;
        int endFrame = 0;
        sphinx().ps_seg_frames(segment, &startFrame, &endFrame);
        if (first) {
            utterance.startSeconds = static_cast<double>(startFrame) / framesPerSecond;
            utterance.endSeconds = utterance.startSeconds;
            first = false;
        }
        const char* raw = sphinx().ps_seg_word(segment);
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
    std::string problem;
    if (!recogniser(problem)) {
        throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable,
                                    "The speech recogniser cannot be loaded: " + problem);
    }
    const std::string notLoadable = "The speech model in “" + model.folder.string() + "” cannot be loaded.";
    if (!model.isPresent()) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    AudioFileReader reader(audio, AudioFormat{sampleRate, 1});

    const std::string hmm = (model.folder / "en-us").string();
    const std::string lm = (model.folder / "en-us.lm.bin").string();
    const std::string dict = (model.folder / "cmudict-en-us.dict").string();
    std::unique_ptr<cmd_ln_t, ConfigFree> config(sphinx().cmd_ln_init(nullptr, sphinx().ps_args(), TRUE, "-hmm",
                                                                      hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                                                      dict.c_str(), "-samprate", "16000", nullptr));
    if (!config) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    std::unique_ptr<ps_decoder_t, DecoderFree> decoder(sphinx().ps_init(config.get()));
    if (!decoder) throw SpeechRecognizerError(SpeechRecognizerErrorCode::modelNotLoadable, notLoadable);
    const int framesPerSecond = std::max(1, static_cast<int>(sphinx().cmd_ln_int_r(config.get(), "-frate")));

    AudioChunk chunk;
    std::vector<std::int16_t> samples;
    bool inUtterance = false;
    sphinx().ps_start_utt(decoder.get());
    while (reader.read(chunk, samplesPerRead)) {
        if (cancellation != nullptr) cancellation->throwIfCancelled();
        samples.resize(chunk.samples.size());
        std::transform(chunk.samples.begin(), chunk.samples.end(), samples.begin(), [](float sample) {
            const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
            return static_cast<std::int16_t>(std::lrintf(std::isnan(scaled) ? 0.0f : scaled));
        });
        sphinx().ps_process_raw(decoder.get(), samples.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = sphinx().ps_get_in_speech(decoder.get()) != 0;
        if (inSpeech && !inUtterance) inUtterance = true;
        if (!inSpeech && inUtterance) {
            sphinx().ps_end_utt(decoder.get());
            utterance(finalResult(decoder.get(), framesPerSecond));
            sphinx().ps_start_utt(decoder.get());
            inUtterance = false;
        }
    }
    if (cancellation != nullptr) cancellation->throwIfCancelled();
    sphinx().ps_end_utt(decoder.get());
    if (inUtterance) utterance(finalResult(decoder.get(), framesPerSecond));
}

}  // namespace tovu::platform
