/*
 * Sorts socket addresses into public and non-public by comparing their leading bits, and turns
 * them into numeric text. IPv4 addresses, and those carried inside IPv6 ones, go through the same
 * range table, so both forms get the same answer.
 */
#include "TovuNetwork/URLLoading/NonPublicAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace tovu::platform {
namespace {

// Takes the address in host byte order, as the ranges below are written with the first octet
// highest.
bool isNonPublicIPv4(std::uint32_t address) {
    const auto within = [address](std::uint32_t network, int prefix) {
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        return (address & mask) == network;
    };
    return within(0x00000000, 8)      // unspecified, "this network"
           || within(0x0A000000, 8)   // private
           || within(0x64400000, 10)  // shared address space
           || within(0x7F000000, 8)   // loopback
           || within(0xA9FE0000, 16)  // link-local, the cloud metadata address among them
           || within(0xAC100000, 12)  // private
           || within(0xC0A80000, 16)  // private
           || within(0xE0000000, 4)   // multicast
           || address == 0xFFFFFFFF;  // broadcast
}

}  // namespace

bool isNonPublicAddress(const sockaddr* address) {
    // With no address to judge, the answer is the refusing one, as for unknown families below.
    if (address == nullptr) return true;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying avoids reading through a cast pointer of another type or alignment; the caller's
        // storage must hold a whole sockaddr_in.
        std::memcpy(&v4, address, sizeof v4);
        return isNonPublicIPv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family != AF_INET6) return true;
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    const std::uint8_t* bytes = v6.sin6_addr.s6_addr;
    static const std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const std::uint8_t zeros[16] = {};
    if (std::memcmp(bytes, mappedPrefix, 12) == 0) {
        return isNonPublicIPv4(std::uint32_t{bytes[12]} << 24 | std::uint32_t{bytes[13]} << 16 |
                               std::uint32_t{bytes[14]} << 8 | bytes[15]);
    }
    if (std::memcmp(bytes, zeros, 15) == 0 && (bytes[15] == 0 || bytes[15] == 1)) return true;  // ::, ::1
    // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
    if ((bytes[0] & 0xFE) == 0xFC) return true;                                                 // fc00::/7
    // Only the top two bits of the second byte count, which covers fe80 through febf.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return true;                             // fe80::/10
    if (bytes[0] == 0xFF) return true;                                                          // multicast
    // The IPv4-compatible form (::a.b.c.d), deprecated but still routed to IPv4 by some stacks.
    if (std::memcmp(bytes, zeros, 12) == 0) {
        return isNonPublicIPv4(std::uint32_t{bytes[12]} << 24 | std::uint32_t{bytes[13]} << 16 |
                               std::uint32_t{bytes[14]} << 8 | bytes[15]);
    }
    return false;
}

std::optional<std::pair<std::string, int>> numericHostAndPort(const sockaddr* address) {
    if (address == nullptr) return std::nullopt;
    // This size holds the longest IPv6 text with its terminator, and so any IPv4 text too.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
        return std::make_pair(std::string(text), static_cast<int>(ntohs(v4.sin_port)));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
        return std::make_pair(std::string(text), static_cast<int>(ntohs(v6.sin6_port)));
    }
    return std::nullopt;
}

}  // namespace tovu::platform
