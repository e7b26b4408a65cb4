/*
 * Encrypts and authenticates bytes with AES-256-GCM through OpenSSL's EVP interface. Sealing and
 * opening take the same path: sizes are checked, a fresh context receives the key, nonce and
 * additional data, the text runs through it in slices, and the tag is read out or compared last.
 * The `encrypt` flag picks the direction in the shared steps and must stay the same for one
 * context.
 */
#include "TovuPlatform/crypto/AesGcm.h"

#include "TovuPlatform/crypto/Random.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace tovu::platform {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const char* describe(CryptoErrorCode code) {
    switch (code) {
        case CryptoErrorCode::incorrectParameterSize:
            return "A key, nonce or sealed box has the wrong size.";
        case CryptoErrorCode::authenticationFailure:
            return "The sealed box could not be authenticated.";
    }
    return "";
}

Context newContext() {
    Context context(EVP_CIPHER_CTX_new());
    if (!context) throw std::bad_alloc();
    return context;
}

// OpenSSL counts lengths in int; every piece is fed in slices that fit.
constexpr std::size_t slice = INT_MAX / 2;

// EVP calls report success as 1. Anything else becomes a runtime_error, which keeps library
// failures apart from the CryptoKitError for wrong sizes or a failed tag.
void check(int result) {
    if (result != 1) throw std::runtime_error("AES-GCM failed in the crypto library");
}

// The order matters: the cipher is chosen first, then the nonce length, and only then are key and
// nonce loaded. Additional data goes in with a null output pointer, which tells EVP to
// authenticate it without producing text, and it must precede the text itself.
void start(EVP_CIPHER_CTX* context, bool encrypt, std::span<const std::uint8_t> key,
           std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData) {
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    check(init(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr));
    check(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(AesGcm::nonceSize), nullptr));
    check(init(context, nullptr, nullptr, key.data(), nonce.data()));
    for (std::size_t at = 0; at < additionalData.size(); at += slice) {
        const auto piece = additionalData.subspan(at, std::min(slice, additionalData.size() - at));
        int written = 0;
        const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        check(update(context, nullptr, &written, piece.data(), static_cast<int>(piece.size())));
    }
}

// GCM gives one output byte per input byte, so `at` serves as the offset on both sides and
// `written` needs no adding up. Empty input makes no call.
void transform(EVP_CIPHER_CTX* context, bool encrypt, std::span<const std::uint8_t> in, std::uint8_t* out) {
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    for (std::size_t at = 0; at < in.size(); at += slice) {
        const auto piece = in.subspan(at, std::min(slice, in.size() - at));
        int written = 0;
        check(update(context, out + at, &written, piece.data(), static_cast<int>(piece.size())));
    }
}

}  // namespace

CryptoKitError::CryptoKitError(CryptoErrorCode code) : CodedError(code, describe(code)) {}

namespace AesGcm {

Key newKey() {
    Key key;
    fillRandom(key);
    return key;
}

Nonce newNonce() {
    Nonce nonce;
    fillRandom(nonce);
    return nonce;
}

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData) {
    if (key.size() != keySize || nonce.size() != nonceSize) {
        throw CryptoKitError(CryptoErrorCode::incorrectParameterSize);
    }
    // For a 5-byte plaintext this is 12 + 5 + 16 = 33 bytes, with ciphertext from offset 12 and
    // the tag from 17.
    std::vector<std::uint8_t> sealed(nonceSize + plaintext.size() + tagSize);
    std::copy(nonce.begin(), nonce.end(), sealed.begin());
    const Context context = newContext();
    start(context.get(), true, key, nonce, additionalData);
    transform(context.get(), true, plaintext, sealed.data() + nonceSize);
    int written = 0;
    // Writes no text in GCM, but completes the tag, so it must come before the tag is fetched.
    check(EVP_EncryptFinal_ex(context.get(), sealed.data() + nonceSize + plaintext.size(), &written));
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                              sealed.data() + nonceSize + plaintext.size()));
    return sealed;
}

std::vector<std::uint8_t> open(std::span<const std::uint8_t> combined, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> additionalData) {
    // The lower bound of 28 bytes keeps the ciphertext length below from wrapping around; exactly
    // 28 means an empty plaintext.
    if (key.size() != keySize || combined.size() < nonceSize + tagSize) {
        throw CryptoKitError(CryptoErrorCode::incorrectParameterSize);
    }
    const auto nonce = combined.first(nonceSize);
    const auto ciphertext = combined.subspan(nonceSize, combined.size() - nonceSize - tagSize);
    std::array<std::uint8_t, tagSize> tag;
    std::copy(combined.end() - tagSize, combined.end(), tag.begin());
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    const Context context = newContext();
    start(context.get(), false, key, nonce, additionalData);
    transform(context.get(), false, ciphertext, plaintext.data());
    // The expected tag must be set before the final call, which does the comparison.
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()));
    int written = 0;
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &written) != 1) {
        // `transform` has already written decrypted bytes by the time the tag is judged, so they
        // are wiped before the throw.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw CryptoKitError(CryptoErrorCode::authenticationFailure);
    }
    return plaintext;
}

}  // namespace AesGcm

}  // namespace tovu::platform
