#include "TovuPlatform/speech/SpeechRecognizer.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;

TEST(SpeechRecognizer, EnglishLocalesMapToTheModelsLanguage) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"en", "en-US"},        {"en-US", "en-US"}, {"en_GB", "en-US"}, {"EN-IN", "en-US"},
        {"en_US.UTF-8", "en-US"}, {"fr-FR", std::nullopt}, {"eng", std::nullopt}, {"", std::nullopt},
        {"de", std::nullopt},
    };
    for (const auto& [locale, expected] : cases) EXPECT_EQ(supportedSpeechLocale(locale), expected) << locale;
}

TEST(SpeechRecognizer, AModelWithAFileMissingIsNotLoaded) {
    TemporaryDirectory folder;
    const fs::path installed = SpeechModel::defaultFolder();
    ASSERT_TRUE(SpeechModel{}.isPresent()) << "pocketsphinx-en-us is not installed";
    fs::create_directories(folder / "model");
    fs::create_directory_symlink(installed / "en-us", folder / "model" / "en-us");
    fs::create_symlink(installed / "en-us.lm.bin", folder / "model" / "en-us.lm.bin");
    EXPECT_FALSE(SpeechModel{folder / "model"}.isPresent());
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 1 '" +
                           (folder / "quiet.wav").string() + "'").c_str()),
              0);
    try {
        recognizeSpeech(SpeechModel{folder / "model"}, folder / "quiet.wav", [](const SpeechUtterance&) {});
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

}  // namespace
}  // namespace tovu::platform
