/*
 * Checks which locales the speech model serves, that a model folder lacking its dictionary is
 * refused, and that the recogniser's libraries load only on first use. The model tests need
 * pocketsphinx's English model installed and ffmpeg on the path, which writes a second of silence
 * for them to recognise. The last test runs this same program again as a child, told by an
 * environment variable to do the recognising and answer by exit status.
 */
#include "TovuPlatform/speech/SpeechRecognizer.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;

TEST(SpeechRecognizer, EnglishLocalesMapToTheModelsLanguage) {
    // Letter case, an underscore and an encoding suffix make no difference, but the language must
    // be exactly "en": "eng" gives no model.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"en", "en-US"},       {"en-US", "en-US"},       {"en_GB", "en-US"},
        {"EN-IN", "en-US"},    {"en_US.UTF-8", "en-US"}, {"fr-FR", std::nullopt},
        {"eng", std::nullopt}, {"", std::nullopt},       {"de", std::nullopt},
    };
    for (const auto& [locale, expected] : cases) EXPECT_EQ(supportedSpeechLocale(locale), expected) << locale;
}

TEST(SpeechRecognizer, AModelWithAFileMissingIsNotLoaded) {
    TemporaryDirectory folder;
    const fs::path installed = SpeechModel::defaultFolder();
    ASSERT_TRUE(SpeechModel{}.isPresent()) << "pocketsphinx-en-us is not installed";
    // Links two of the model's three parts and leaves the dictionary out, so that it alone decides
    // the outcome below.
    fs::create_directories(folder / "model");
    fs::create_directory_symlink(installed / "en-us", folder / "model" / "en-us");
    fs::create_symlink(installed / "en-us.lm.bin", folder / "model" / "en-us.lm.bin");
    EXPECT_FALSE(SpeechModel{folder / "model"}.isPresent());
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 1 '" +
                           (folder / "quiet.wav").string() + "'")
                              .c_str()),
              0);
    try {
        recognizeSpeech(SpeechModel{folder / "model"}, folder / "quiet.wav", [](const SpeechUtterance&) {});
        // Reached only if nothing was thrown; an error of another type would escape the handler
        // and fail the test too.
        ADD_FAILURE() << "recognised without a dictionary";
    } catch (const SpeechRecognizerError& error) {
        EXPECT_EQ(error.code(), SpeechRecognizerErrorCode::modelNotLoadable);
    }
    // With the dictionary the same folder serves, and silence gives no words.
    fs::create_symlink(installed / "cmudict-en-us.dict", folder / "model" / "cmudict-en-us.dict");
    std::string heard;
    recognizeSpeech(SpeechModel{folder / "model"}, folder / "quiet.wav",
                    [&](const SpeechUtterance& utterance) { heard += utterance.text; });
    EXPECT_EQ(heard, "");
}

std::string fileText(const char* path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The recogniser comes with a maths library that maps tens of megabytes and starts a worker per
// core: a program loads it only to recognise speech, and then with one worker unless the user
// chose a count. Looked at in a new process of this test program, which nothing has made
// recognise before; it answers by its exit status.
TEST(SpeechRecognizer, ItsLibrariesLoadOnlyToRecogniseAndStartNoWorkerPerCore) {
    // True only in the child, which leaves by _Exit in every branch and so never reaches the
    // parent's half and starts a further child.
    if (const char* audio = std::getenv("TOVU_RECOGNISE_IN_CHILD")) {
        // The maps file names each library mapped into the process, so a match before the first
        // recognition means it came in at program start.
        if (fileText("/proc/self/maps").find("pocketsphinx") != std::string::npos) std::_Exit(1);
        recognizeSpeech(SpeechModel{}, audio, [](const SpeechUtterance&) {});
        if (fileText("/proc/self/maps").find("pocketsphinx") == std::string::npos) std::_Exit(2);
        // The task folder has one entry per thread of the process.
        const auto threads = std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
        // With fewer than four processors, a worker per core would not reach the limit of four
        // threads, so the count is judged only on larger machines.
        if (std::thread::hardware_concurrency() >= 4 && threads >= 4) std::_Exit(3);
        std::_Exit(0);
    }
    TemporaryDirectory folder;
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 1 '" +
                           (folder / "quiet.wav").string() + "'")
                              .c_str()),
              0);
    // The variables that set a worker count are removed, since a count the user chose would be
    // kept and hide the default. The link is resolved here because in the command /proc/self/exe
    // would name the process reading it, not this program.
    const std::string command =
        "env -u OPENBLAS_NUM_THREADS -u GOTO_NUM_THREADS -u OMP_NUM_THREADS TOVU_RECOGNISE_IN_CHILD='" +
        (folder / "quiet.wav").string() + "' " + fs::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=SpeechRecognizer.ItsLibrariesLoadOnlyToRecogniseAndStartNoWorkerPerCore >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const char* meaning[] = {"", "loaded at start", "not loaded to recognise", "a worker per core"};
    // Only statuses 0 to 3 index the table; a larger one, such as the shell's 127 for a command
    // not found, prints no meaning.
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) < 4 ? meaning[WEXITSTATUS(status)] : "");
}

}  // namespace
}  // namespace tovu::platform
