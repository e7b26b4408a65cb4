// libFuzzer target: the small JSON files a vault and its recordings keep (speakers.json,
// dictionary.json, waveform.json), read from hostile bytes. The first byte picks the reader; the
// rest is the file. What loads is saved and must load back equal.
#include "TovuCore/Recording/RecordingWaveform.h"
#include "TovuCore/Recording/SpeakerDirectory.h"
#include "TovuCore/Vocabulary/VaultDictionary.h"
#include "TovuPlatform/fs/Files.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

// The static is built on the first call, so every input in the process shares one temporary
// folder.
const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovu-fuzz-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs the string's
        // own writable buffer, and the path is taken from it afterwards.
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        std::filesystem::create_directories(std::filesystem::path(pattern) / ".tovu");
        return std::filesystem::path(pattern);
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // A one-byte input leaves this view empty, so the chosen reader is also tried on an empty
    // file.
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto& vault = folder();
    // The remainder picks the reader: a first byte of 7 gives 1, the dictionary.
    switch (data[0] % 3) {
        case 0: {
            tovu::platform::writeFileAtomically(tovu::SpeakerDirectory::url(vault), input);
            const auto directory = tovu::SpeakerDirectory::load(vault);
            // Each voiceprint from the file is looked up in the directory that holds it; the
            // result is dropped, as only a crash counts here.
            for (const auto& speaker : directory.speakers) (void)directory.nearest(speaker.voiceprint);
            try {
                directory.save(vault);
            } catch (const std::exception&) {
                break;  // a date outside what ISO 8601 text can hold
            }
            // This clears what the save left for the next input. The folder must be made again
            // here because folder() creates it only once.
            std::filesystem::remove_all(vault / ".tovu");
            std::filesystem::create_directories(vault / ".tovu");
            break;
        }
        case 1: {
            tovu::platform::writeFileAtomically(tovu::VaultDictionary::url(vault), input);
            auto dictionary = tovu::VaultDictionary::loadFromVault(vault);
            dictionary.save(vault);
            // Loaded values are compared, not bytes, so the saved text may differ from the input.
            if (!(tovu::VaultDictionary::loadFromVault(vault) == dictionary)) __builtin_trap();
            if (!dictionary.terms.empty())
                dictionary.setTerm(dictionary.terms.front().canonical, dictionary.terms.front().variants);
            std::filesystem::remove_all(vault / ".tovu");
            std::filesystem::create_directories(vault / ".tovu");
            break;
        }
        default: {
            tovu::platform::writeFileAtomically(tovu::RecordingWaveform::cacheURL(vault), input);
            if (const auto waveform = tovu::RecordingWaveform::cached(vault)) {
                waveform->cache(vault);
                // Both sides are optionals, so a second read that yields nothing also stops the
                // run.
                if (!(tovu::RecordingWaveform::cached(vault) == waveform)) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
