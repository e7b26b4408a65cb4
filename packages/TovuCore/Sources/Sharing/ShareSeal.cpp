/*
 * Seals and opens a share's numbered objects with AES-GCM; both directions take their additional
 * data from one function, so an object opens only under the number it was sealed with.
 */
#include "TovuCore/Sharing/ShareSeal.h"

#include "TovuCore/Sharing/ShareSite.h"

namespace tovu::ShareSeal {

namespace {

// Borrows the string's bytes without copying, so `seal` and `open` keep the string in a named
// local until the call ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Key newKey() { return platform::AesGcm::newKey(); }

std::string additionalData(std::uint64_t object) {
    std::string data(ShareSite::host());
    data += "/share/1/object/";
    data += std::to_string(object);
    return data;
}

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::uint64_t object, const Key& key,
                               std::span<const std::uint8_t> nonce) {
    const std::string data = additionalData(object);
    return platform::AesGcm::seal(plaintext, key, nonce, bytesOf(data));
}

std::vector<std::uint8_t> open(std::span<const std::uint8_t> sealed, std::uint64_t object, const Key& key) {
    const std::string data = additionalData(object);
    return platform::AesGcm::open(sealed, key, bytesOf(data));
}

}  // namespace tovu::ShareSeal
