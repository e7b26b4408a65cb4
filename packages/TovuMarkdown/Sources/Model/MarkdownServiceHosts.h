#pragma once

#include <memory>
#include <string>

namespace tovu {

namespace platform {
class UserDefaults;
}

// The host names of the outside services that map links and link cards are read against, kept in
// one place so that no reader names a host of its own and a test can point them all at loopback.
// Hosts are lower case; the consent prefix is host labels ending in ".".
struct MarkdownServiceHosts {
    // Full Apple Maps links, the canonical place link and the `host` of place cards.
    std::string appleMapsWebHost = "maps.apple.com";
    // Apple Maps short links.
    std::string appleMapsShortHost = "maps.apple";
    // Google Maps short links.
    std::string googleMapsShortHost = "maps.app.goo.gl";
    // The older Google short links: map links only under "/maps".
    std::string googleShortHost = "goo.gl";
    // The Google web domain, the `host` of Google place cards.
    std::string googleWebHost = "google.com";
    // Google's cookie-consent pages, whose "continue" target is the page meant.
    std::string googleConsentHostPrefix = "consent.google.";

    // The public hosts, each replaced by the text that the defaults keep under the field's name
    // (lowercased; empty or non-text values are ignored).
    static MarkdownServiceHosts reading(const platform::UserDefaults& defaults);

    // The hosts in use, read from the application's standard defaults on first use. Any thread;
    // a caller keeps the hosts it got while it works, so a replacement never changes them under it.
    static std::shared_ptr<const MarkdownServiceHosts> current();
    // Puts other hosts in use (a test's loopback hosts) and returns the earlier ones.
    static std::shared_ptr<const MarkdownServiceHosts> replace(MarkdownServiceHosts hosts);

    friend bool operator==(const MarkdownServiceHosts&, const MarkdownServiceHosts&) = default;
};

}  // namespace tovu
