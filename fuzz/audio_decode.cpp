// libFuzzer target: audio files from hostile bytes, read the way recordings are (AAC in ADTS,
// CAF, M4A, WAV; the first byte picks the file name's extension), decoded whole at the file's
// format and at the players' 48 kHz stereo, then repositioned and read again.
#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/fs/Files.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovu-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) __builtin_trap();
        return std::filesystem::path(pattern);
    }();
    return made;
}

void readAll(const std::filesystem::path& file, std::optional<tovu::platform::AudioFormat> output) {
    try {
        tovu::platform::AudioFileReader reader(file, output);
        tovu::platform::AudioChunk chunk;
        // Bounded: a made-up header may announce hours of audio.
        for (int reads = 0; reads < 64 && reader.read(chunk, 4096); ++reads) {
        }
        if (reader.seek(1000)) {
            for (int reads = 0; reads < 4 && reader.read(chunk, 4096); ++reads) {
            }
            (void)reader.seek(0);
            (void)reader.read(chunk, 4096);
        }
        (void)reader.indexedFrameCount();
    } catch (const tovu::platform::AudioFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const names[] = {"mic.aac", "take.caf", "memo.m4a", "voice.wav"};
    const auto file = folder() / names[data[0] % 4];
    tovu::platform::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    readAll(file, std::nullopt);
    readAll(file, tovu::platform::AudioFormat{48000, 2});
    return 0;
}
