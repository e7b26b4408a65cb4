#pragma once

#include "TovuCore/LLM/LLMModel.h"
#include "TovuCore/LLM/OpenAICredentialProvider.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

namespace platform {
class UserDefaults;
}

// Which models the current credential may use, and which of them to take as the default or the
// fast model. Never reports an error: a failed or empty list becomes a fixed fallback list for
// ChatGPT and an API key, and an empty list for a custom host. Nothing is cached.
class OpenAIModelCatalog {
public:
    static constexpr std::string_view defaultChatGPTModel = "gpt-6-luna";
    static constexpr std::string_view defaultAPIKeyModel = "gpt-6-luna";
    static const std::vector<LLMModel>& chatGPTFallback();
    static const std::vector<LLMModel>& apiKeyFallback();
    static const std::vector<std::string_view>& quickSuffixes();
    static const std::set<std::string, std::less<>>& earlierDefaults();

    OpenAIModelCatalog(std::shared_ptr<OpenAICredentialProvider> credentials, platform::URLSession& session,
                       OpenAIEndpoints endpoints = OpenAIEndpoints::standard())
        : credentials_(std::move(credentials)), session_(&session), endpoints_(std::move(endpoints)) {}

    std::vector<LLMModel> availableModels() const;

    // The first model ending in "luna", else "nano", else "mini"; the fallback when none does.
    static std::string fastestModel(const std::vector<LLMModel>& models, std::string_view fallback);
    // The preferred id when listed (or the list is empty), else the fastest with the first as fallback.
    static std::string defaultModel(const std::vector<LLMModel>& models, std::string_view preferred);
    // Moves stored model choices off ids that are no longer the default, once.
    static void moveOffEarlierDefaults(platform::UserDefaults& defaults);

    static std::vector<LLMModel> parseModels(std::string_view body);
    static std::vector<LLMModel> parseAPIKeyModels(std::string_view body);
    static std::vector<LLMModel> parseHostModels(std::string_view body);

private:
    std::vector<LLMModel> fetchChatGPTModels() const;
    std::vector<LLMModel> fetchAPIKeyModels() const;

    std::shared_ptr<OpenAICredentialProvider> credentials_;
    platform::URLSession* session_;
    OpenAIEndpoints endpoints_;
};

}  // namespace tovu
