#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovu::platform {

// Bytes from the system's cryptographically secure random source.
void fillRandom(std::span<std::uint8_t> bytes);
std::vector<std::uint8_t> randomBytes(std::size_t count);

}  // namespace tovu::platform
