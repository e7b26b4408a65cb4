#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <string>

namespace tovu {

// Where the OpenAI connection sends its requests. The product's values are build settings (each
// base an https address); tests make their own record with loopback addresses.
struct OpenAIEndpoints {
    platform::URL chatGPTBaseURL;      // the ChatGPT backend's Responses service, ".../backend-api/codex"
    platform::URL apiBaseURL;          // the public OpenAI API, ".../v1"
    platform::URL authIssuer;          // the sign-in service; "/oauth/authorize" and "/oauth/token" below it
    std::string clientID;              // the public OAuth client identifier of the sign-in
    platform::URL tovuServiceBaseURL;  // the product's hosted services, ".../v1"

    // The build's settings, read once.
    static const OpenAIEndpoints& standard();

    // The public API's host, lower-cased: a custom host equal to it is no custom host.
    std::string publicAPIHost() const { return apiBaseURL.host().value_or(""); }
};

}  // namespace tovu
