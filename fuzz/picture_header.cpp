// Picture headers read without a decoder: any bytes give a size that is positive or nothing, with
// no read outside the bytes (the sanitizers watch), and a header read twice reads alike.
#include "TovuCore/AgentTools/AgentPictureHeader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = tovu::AgentPictureHeader::read(bytes);
    if (header && (header->width <= 0 || header->height <= 0)) std::abort();
    const auto again = tovu::AgentPictureHeader::read(bytes);
    if (header.has_value() != again.has_value()) std::abort();
    if (header && (header->width != again->width || header->height != again->height)) std::abort();
    return 0;
}
