/*
 * Makes, checks and uses P-256 keys through OpenSSL, translating between its objects and
 * fixed-size byte arrays. A key object stores only its 32-byte scalar; the public point and the
 * OpenSSL key are rebuilt from it whenever they are needed. Signing turns OpenSSL's DER output
 * into raw r and s, and verification goes the opposite way. Failures inside the helpers surface as
 * CryptoError, which verification turns into false.
 */
#include "TovuPlatform/crypto/P256.h"

#include "TovuPlatform/crypto/Random.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>

namespace tovu::platform {

namespace {

// Makes a unique_ptr deleter from a C free function at compile time, so the pointers carry no
// extra state. BIGNUMs use the clearing variant because some of them hold private scalars.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

template <typename T>
T* checked(T* pointer) {
    if (pointer == nullptr) {
        throw CryptoError("The crypto library could not allocate a P-256 object.");
    }
    return pointer;
}

// Tests for zero or less rather than for "not 1", since some of the wrapped calls return a byte
// count on success and a negative number on failure.
void require(int result, const char* what) {
    if (result <= 0) {
        throw CryptoError(what);
    }
}

GroupPtr curve() { return GroupPtr(checked(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1))); }

BignumPtr bignum(std::span<const std::uint8_t> bytes) {
    return BignumPtr(checked(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)));
}

// Left-pads with zeros to the full width: the number 5 becomes 31 zero bytes followed by 0x05.
// Without this, small values would shift the fixed-size formats. A number too large for `out`
// throws.
void toPadded(const BIGNUM* number, std::span<std::uint8_t> out) {
    require(BN_bn2binpad(number, out.data(), static_cast<int>(out.size())), "A P-256 value does not fit 32 bytes.");
}

// 1 <= d < n
bool isValidScalar(const EC_GROUP* group, const BIGNUM* d) {
    return !BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, EC_GROUP_get0_order(group)) < 0;
}

// Multiplies the curve's generator by d; the null arguments leave out the optional second point.
// The result is 0x04, then X in bytes 1 to 32 and Y in bytes 33 to 64.
std::array<std::uint8_t, P256SigningKey::publicKeySize> publicPoint(const EC_GROUP* group, const BIGNUM* d) {
    BnCtxPtr context(checked(BN_CTX_new()));
    PointPtr point(checked(EC_POINT_new(group)));
    require(EC_POINT_mul(group, point.get(), d, nullptr, nullptr, context.get()), "P-256 point multiplication failed.");
    std::array<std::uint8_t, P256SigningKey::publicKeySize> out{};
    if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), context.get()) !=
        out.size()) {
        throw CryptoError("A P-256 public key could not be exported.");
    }
    return out;
}

// Builds a key pair when a scalar is given and a public key alone when it is null. The builder
// keeps pointers to what is pushed until OSSL_PARAM_BLD_to_param copies it, so both arguments must
// stay alive until then. Throws CryptoError when OpenSSL refuses the key, as for a point off the
// curve.
PkeyPtr makeKey(std::span<const std::uint8_t> publicKey, const BIGNUM* privateScalar) {
    ParamBldPtr builder(checked(OSSL_PARAM_BLD_new()));
    require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0),
            "P-256 parameters could not be built.");
    require(
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey.data(), publicKey.size()),
        "P-256 parameters could not be built.");
    if (privateScalar != nullptr) {
        require(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateScalar),
                "P-256 parameters could not be built.");
    }
    ParamsPtr params(checked(OSSL_PARAM_BLD_to_param(builder.get())));
    PkeyCtxPtr context(checked(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)));
    require(EVP_PKEY_fromdata_init(context.get()), "A P-256 key could not be made.");
    EVP_PKEY* key = nullptr;
    require(EVP_PKEY_fromdata(context.get(), &key, privateScalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                              params.get()),
            "A P-256 key could not be made.");
    return PkeyPtr(key);
}

}  // namespace

P256SigningKey P256SigningKey::generate() {
    GroupPtr group = curve();
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    BnCtxPtr context(checked(BN_CTX_new()));
    std::array<std::uint8_t, rawSize> candidate{};
    for (;;) {
        fillRandom(candidate);
        BignumPtr d = bignum(candidate);
        // An out-of-range draw is thrown away rather than reduced modulo n, which would favour
        // some scalars. n lies just below 2^256, so a redraw is very rare.
        if (!isValidScalar(group.get(), d.get())) {
            continue;
        }
        // Of d and n − d (points (x, y) and (x, p − y)) keep the one with the smaller y.
        auto point = publicPoint(group.get(), d.get());
        BignumPtr y = bignum(std::span(point).subspan(33, 32));
        BignumPtr p(checked(BN_new()));
        require(EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, context.get()), "P-256 curve unreadable.");
        BignumPtr negated(checked(BN_new()));
        require(BN_sub(negated.get(), p.get(), y.get()), "P-256 arithmetic failed.");
        // p is odd and y is not zero, so y and p − y differ and one is strictly smaller. Replacing
        // d with n − d mirrors the point to that one, and the new scalar still lies between 1 and
        // n − 1.
        if (BN_cmp(y.get(), negated.get()) > 0) {
            require(BN_sub(d.get(), order, d.get()), "P-256 arithmetic failed.");
        }
        // Overwrites the random draw with the chosen scalar, which the constructor then checks
        // again. The key keeps its own copy, so this buffer is wiped before returning.
        toPadded(d.get(), candidate);
        P256SigningKey key(candidate);
        OPENSSL_cleanse(candidate.data(), candidate.size());
        return key;
    }
}

P256SigningKey::P256SigningKey(std::span<const std::uint8_t> raw) {
    if (raw.size() != rawSize) {
        throw CryptoError("A P-256 private key must be 32 bytes.");
    }
    GroupPtr group = curve();
    BignumPtr d = bignum(raw);
    if (!isValidScalar(group.get(), d.get())) {
        throw CryptoError("The bytes are not a valid P-256 private key.");
    }
    std::copy(raw.begin(), raw.end(), raw_.begin());
}

P256SigningKey::~P256SigningKey() { OPENSSL_cleanse(raw_.data(), raw_.size()); }

std::array<std::uint8_t, P256SigningKey::publicKeySize> P256SigningKey::publicKeyX963() const {
    GroupPtr group = curve();
    BignumPtr d = bignum(raw_);
    return publicPoint(group.get(), d.get());
}

// Derives the public point first, because makeKey needs both halves of the pair.
std::array<std::uint8_t, P256SigningKey::signatureSize> P256SigningKey::signature(
    std::span<const std::uint8_t> message) const {
    GroupPtr group = curve();
    BignumPtr d = bignum(raw_);
    auto publicKey = publicPoint(group.get(), d.get());
    PkeyPtr key = makeKey(publicKey, d.get());
    MdCtxPtr digest(checked(EVP_MD_CTX_new()));
    require(EVP_DigestSignInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()), "P-256 signing failed.");
    std::size_t derLength = 0;
    // With a null buffer this reports only the largest possible size. The second call signs and
    // sets `derLength` to the true length, which can be shorter since DER integers vary in size.
    require(EVP_DigestSign(digest.get(), nullptr, &derLength, message.data(), message.size()), "P-256 signing failed.");
    std::vector<std::uint8_t> der(derLength);
    require(EVP_DigestSign(digest.get(), der.data(), &derLength, message.data(), message.size()),
            "P-256 signing failed.");
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate cursor.
    const std::uint8_t* cursor = der.data();
    SigPtr parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength)));
    if (!parsed) {
        throw CryptoError("P-256 signing gave an unreadable signature.");
    }
    std::array<std::uint8_t, signatureSize> out{};
    // r and s are borrowed from `parsed` and must not be freed here. Each fills its own 32-byte
    // half, leading zeros included.
    toPadded(ECDSA_SIG_get0_r(parsed.get()), std::span(out).first(32));
    toPadded(ECDSA_SIG_get0_s(parsed.get()), std::span(out).last(32));
    return out;
}

bool p256Verify(std::span<const std::uint8_t> publicKeyX963, std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature) {
    // Must come first: the code below reads 32 bytes at offsets 0 and 32 of the signature without
    // looking at its size again.
    if (publicKeyX963.size() != P256SigningKey::publicKeySize || signature.size() != P256SigningKey::signatureSize) {
        return false;
    }
    try {
        PkeyPtr key = makeKey(publicKeyX963, nullptr);
        SigPtr sig(checked(ECDSA_SIG_new()));
        BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
        BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
        // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so they are freed by
        // hand on failure alone; BN_free accepts null.
        if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
            BN_free(r);
            BN_free(s);
            return false;
        }
        unsigned char* der = nullptr;
        // Given a null pointer, OpenSSL allocates the DER buffer itself; `heldDer` then releases
        // it on each later exit.
        int derLength = i2d_ECDSA_SIG(sig.get(), &der);
        if (derLength <= 0) {
            return false;
        }
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> heldDer(der,
                                                                         [](unsigned char* p) { OPENSSL_free(p); });
        MdCtxPtr digest(checked(EVP_MD_CTX_new()));
        if (EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
            return false;
        }
        // A mismatch gives 0 and other failures may give other values, so only exactly 1 counts as
        // valid.
        return EVP_DigestVerify(digest.get(), der, static_cast<std::size_t>(derLength), message.data(),
                                message.size()) == 1;
    } catch (const CryptoError&) {
        // Reached, for instance, when makeKey throws because OpenSSL would not accept the public
        // key.
        return false;
    }
}

}  // namespace tovu::platform
