#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovu::platform::lzfse {

// LZVN: byte-aligned opcodes that each carry a few literals and a match, used by LZFSE for small
// blocks. Matches may reach back into bytes that earlier blocks produced.

// Decodes `payload` into output[start, end), which must come out exactly full. Throws LzfseError.
void decodeLzvn(std::span<const std::uint8_t> payload, std::uint8_t* output, std::size_t start, std::size_t end);

// The LZVN payload for `input`, closed by the end-of-stream opcode.
std::vector<std::uint8_t> encodeLzvn(std::span<const std::uint8_t> input);

}  // namespace tovu::platform::lzfse
