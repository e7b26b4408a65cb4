#include "TovuPlatform/crypto/Sha256.h"

#include "TovuPlatform/crypto/ByteEncoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "TovuPlatform/fs/FileError.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace tovu::platform {

namespace {

// The digest fetched from the provider once: handing EVP_sha256() to each call makes OpenSSL look
// it up again every time, which costs several times the hashing of a short text (note identities
// hash every listed path). Kept for the life of the process; contexts may share it across threads.
const EVP_MD* sha256Digest() {
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
}

// One context per thread, set up again for each text: a one-shot digest makes and frees a context
// and its state every call, which for short texts (every listed path) costs more than the hashing.
EVP_MD_CTX* threadContext() {
    struct Owned {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        ~Owned() { EVP_MD_CTX_free(context); }
    };
    thread_local const Owned owned;
    return owned.context;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    unsigned int length = 0;
    EVP_MD_CTX* context = threadContext();
    if (context == nullptr || EVP_DigestInit_ex2(context, sha256Digest(), nullptr) != 1 ||
        EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return lowercaseHex(sha256(bytes)); }

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), sha256Digest(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

std::string Sha256Stream::finishHex() { return lowercaseHex(finish()); }

std::string sha256HexOfDescriptor(int descriptor) {
    constexpr std::size_t chunk = 1048576;
    std::vector<std::uint8_t> buffer(chunk);
    Sha256Stream stream;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), chunk, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, "read", {}, true);
        }
        if (got == 0) break;
        stream.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
    }
    return stream.finishHex();
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Sha256Digest mac;
    unsigned int length = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t emptyKey = 0;
    const std::uint8_t* keyBytes = key.empty() ? &emptyKey : key.data();
    if (HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), message.data(), message.size(), mac.data(),
             &length) == nullptr ||
        length != mac.size()) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return mac;
}

}  // namespace tovu::platform
