#include "TovuPlatform/crypto/Random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tovu::platform {

void fillRandom(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        // Never fall back to a weaker source: keys and verifiers are made from these bytes.
        if (RAND_bytes(bytes.data(), static_cast<int>(chunk)) != 1)
            throw std::runtime_error("The secure random source failed");
        bytes = bytes.subspan(chunk);
    }
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    fillRandom(bytes);
    return bytes;
}

}  // namespace tovu::platform
