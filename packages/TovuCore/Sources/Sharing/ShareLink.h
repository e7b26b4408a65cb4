#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The id and key that a share link carries: the web link "https://<share site>/n/<id>#<key>" or
// the in-app add link "tovu://add/<id>#<key>". The id is 22 and the key 43 characters of the
// URL-safe alphabet; the key is not decoded here.
//
// Contract: `parse` never fails; it answers nothing for every URL it does not accept. The scheme
// is read in any letter case, the host only exactly as written; segments after the id, a query,
// a port and user information are not looked at.
struct ShareLink {
    std::string id;
    std::string key;

    static std::optional<ShareLink> parse(const platform::URL& url);
    // Whether the text is a share id: exactly 22 characters of the URL-safe alphabet.
    static bool isID(std::string_view text);

    friend bool operator==(const ShareLink&, const ShareLink&) = default;
};

}  // namespace tovu
