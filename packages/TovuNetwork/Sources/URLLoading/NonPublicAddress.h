#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

namespace tovu::platform {

// Whether a socket address is on this device or a private network rather than the public
// internet: loopback (127/8, ::1), unspecified (0/8, ::), private (10/8, 172.16/12, 192.168/16,
// fc00::/7), shared (100.64/10), link-local (169.254/16, fe80::/10), multicast (224/4, ff00::/8),
// and each of the IPv4 ones in its IPv4-mapped IPv6 form. Families other than IPv4 and IPv6 count
// as non-public.
bool isNonPublicAddress(const sockaddr* address);

// The numeric host ("10.0.0.1", "::1") and port of an IPv4 or IPv6 socket address.
std::optional<std::pair<std::string, int>> numericHostAndPort(const sockaddr* address);

}  // namespace tovu::platform
