#include "TovuCore/LLM/OpenAIEndpoints.h"

#include "TovuCore/LLM/TovuService.h"

#include <stdexcept>

namespace tovu {

namespace {

platform::URL settingURL(const char* text) {
    auto url = platform::URL::parse(text);
    // CMake refuses anything but an https address; this only guards a hand-made build.
    if (!url || url->scheme() != "https") throw std::logic_error(std::string("not an https setting: ") + text);
    return *url;
}

}  // namespace

const OpenAIEndpoints& OpenAIEndpoints::standard() {
    static const OpenAIEndpoints& endpoints = *new OpenAIEndpoints{
        settingURL(TOVU_CHATGPT_BASE_URL),          settingURL(TOVU_OPENAI_API_BASE_URL),
        settingURL(TOVU_OPENAI_AUTH_ISSUER),        TOVU_OPENAI_CLIENT_ID,
        settingURL(TovuService::baseURL().c_str()),
    };
    return endpoints;
}

}  // namespace tovu
