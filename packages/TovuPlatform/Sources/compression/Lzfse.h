#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "TovuPlatform/base/Error.h"

namespace tovu::platform {

enum class LzfseErrorCode {
    damaged,   // the bytes are not a well-formed LZFSE stream
    tooLarge,  // the stream holds more bytes than the caller allowed
};

class LzfseError : public CodedError<LzfseErrorCode> {
public:
    using CodedError::CodedError;
};

// Decodes a raw LZFSE stream (blocks up to the end-of-stream marker, nothing after it). Output
// never grows past `maximumSize` bytes; a stream that would is refused with `tooLarge` before the
// memory is taken. Any malformed header, length, table or reference is `damaged`.
std::vector<std::uint8_t> lzfseDecode(std::span<const std::uint8_t> stream, std::size_t maximumSize);

// Encodes bytes as a raw LZFSE stream that any LZFSE decoder reads: inputs under 4 KiB as one LZVN
// block, larger ones as LZFSE blocks, each falling back to a stored block when that is smaller.
std::vector<std::uint8_t> lzfseEncode(std::span<const std::uint8_t> input);

}  // namespace tovu::platform
