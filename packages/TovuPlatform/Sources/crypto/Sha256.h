#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovu::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
inline Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The digest as 64 lower-case hexadecimal digits, the form file names and revisions use.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
inline std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// SHA-256 fed piece by piece, for files read in chunks: the digest equals sha256 of the pieces
// joined. Not copyable; finish() may be called once.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes) {
        update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    Sha256Digest finish();
    std::string finishHex();

private:
    void* context_;
};

// The lower-case hex SHA-256 of everything readable from `descriptor` from offset 0 on, read in
// chunks of 1 MiB with pread (the descriptor's own offset is left alone). Throws FileError.
std::string sha256HexOfDescriptor(int descriptor);

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
inline Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    return hmacSha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace tovu::platform
