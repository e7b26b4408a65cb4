#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "TovuPlatform/compression/MatchCopy.h"

namespace tovu::platform::lzfse {

// LZVN: byte-aligned opcodes that each carry a few literals and a match, used by LZFSE for small
// blocks. Matches may reach back into bytes that earlier blocks produced.

// Decodes `payload` into out.bytes[out.position, out.end), which must come out exactly full.
// Throws LzfseError.
void decodeLzvn(std::span<const std::uint8_t> payload, DecodeOutput& out);

// The LZVN payload for `input`, closed by the end-of-stream opcode.
std::vector<std::uint8_t> encodeLzvn(std::span<const std::uint8_t> input);

}  // namespace tovu::platform::lzfse
