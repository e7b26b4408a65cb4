#include "TovuCore/Recording/SpeakerPalette.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <cstdint>
#include <string>

namespace tovu::SpeakerPalette {

int slot(std::string_view name) {
    std::uint64_t h = 5381;
    for (const char byte : platform::lowercased(name)) h = h * 33 + static_cast<unsigned char>(byte);
    return static_cast<int>(h % 9) + 1;
}

}  // namespace tovu::SpeakerPalette
