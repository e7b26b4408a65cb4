#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <string>

namespace tovu {

// A web source cited in a reply.
struct AgentWebCitation {
    platform::URL url;
    std::string title;

    friend bool operator==(const AgentWebCitation&, const AgentWebCitation&) = default;
};

}  // namespace tovu
