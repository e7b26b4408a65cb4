#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// A 16-byte UUID. Its text is the canonical 36-character form in upper case, which names files
// and folders and goes into stored JSON; parsing accepts either letter case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID, all zero.
    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) UUID from the secure random source.
    static Uuid random();

    // A UUID that depends only on the text: the first 16 bytes of the SHA-256 of its UTF-8
    // bytes, taken exactly as given, with version 8 and the RFC 4122 variant. Notes and vault
    // paths are identified this way, so a rename gives a new identity.
    static Uuid fromSHA256(std::string_view text);

    // Only the 8-4-4-4-12 form of hexadecimal digits with hyphens, in either letter case.
    static std::optional<Uuid> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string uuidString() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

// JSON coding: the upper-case text; reading refuses anything that is not UUID text.
template <typename Json>
void to_json(Json& json, const Uuid& uuid) {
    json = uuid.uuidString();
}

template <typename Json>
void from_json(const Json& json, Uuid& uuid) {
    const auto* text = json.template get_ptr<const typename Json::string_t*>();
    const auto parsed = text ? Uuid::parse(*text) : std::nullopt;
    if (!parsed) throw Json::type_error::create(302, "expected UUID text", &json);
    uuid = *parsed;
}

}  // namespace tovu::platform

template <>
struct std::hash<tovu::platform::Uuid> {
    std::size_t operator()(const tovu::platform::Uuid& uuid) const noexcept {
        // The bytes are random or a digest already; folding them is enough.
        std::size_t value = 0;
        for (const auto byte : uuid.bytes()) value = value * 31 + byte;
        return value;
    }
};
