#pragma once

#include <string_view>

// The web site that shows shared notes. Its host is a build setting (TOVU_SHARE_SITE_HOST, a bare
// lower-case host) and is one value for the web link, the link parser and the additional data of
// every sealed object, so that a build whose host differs opens none of another build's objects.
// The share-link service's base address is a build setting too (TOVU_SHARE_SERVICE_URL, https);
// the host hands it to the client and the import, which tests give a loopback address instead.
namespace tovu::ShareSite {

std::string_view host();
std::string_view serviceBaseURL();

}  // namespace tovu::ShareSite
