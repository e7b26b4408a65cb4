/*
 * Expands each function list into one lookup per member, so a table's fields and the code that
 * fills them come from the same list and cannot drift apart.
 */
#include "TovuPlatform/libraries/MediaLibraries.h"

namespace tovu::platform::detail {

const FFmpegFunctions& ffmpeg() {
    return loadedLibraries<FFmpegFunctions>(
        "FFmpeg", {TOVU_FFMPEG_LIBRARIES},
        [](FFmpegFunctions& functions, const auto& find) { TOVU_FFMPEG_FUNCTIONS(TOVU_LIBRARY_LOOKUP) });
}

const PulseFunctions& pulse() {
    return loadedLibraries<PulseFunctions>(
        "PulseAudio", {TOVU_PULSE_LIBRARIES},
        [](PulseFunctions& functions, const auto& find) { TOVU_PULSE_FUNCTIONS(TOVU_LIBRARY_LOOKUP) });
}

}  // namespace tovu::platform::detail
