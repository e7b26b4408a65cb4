/*
 * Lists the models that the current credential offers and picks defaults from such a list.
 * availableModels() decides which source applies, and the two fetch methods build and send a GET
 * to a "models" address. The parse methods turn the JSON answer into id and name pairs. An
 * unreadable body, a wrong shape and a status other than 200 all end as an empty list, so
 * availableModels() has a single case to replace with a fallback. The credentials are read anew in
 * each fetch, after availableModels() has already looked at them.
 */
#include "TovuCore/OpenAI/OpenAIModelCatalog.h"

#include "TovuCore/LLM/LLMTransfer.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace {

// The array of objects under `key`, or none for any other shape.
const nlohmann::json* objectList(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) return nullptr;
    const auto found = json.find(key);
    if (found == json.end() || !found->is_array()) return nullptr;
    // A single element that is not an object rejects the whole list: {"data": [{"id":
    // "gpt-6-sol"}, 7]} counts as no list at all.
    for (const auto& element : *found) {
        if (!element.is_object()) return nullptr;
    }
    // The pointer leads into `json`, so the caller must keep the parsed document in a variable for
    // as long as it walks the list.
    return &*found;
}

// Malformed text becomes a JSON null, which objectList() then turns down like any other wrong
// shape, so the parsers need no error path of their own.
nlohmann::json parsedOrNull(std::string_view body) {
    try {
        return platform::parseJson(body);
    } catch (const platform::JsonError&) {
        return nullptr;
    }
}

std::string appending(const platform::URL& base, std::string_view component) {
    std::string text = base.absoluteString();
    while (text.ends_with('/')) text.pop_back();
    return text + "/" + std::string(component);
}

// Holds the id of the default that the last move went to, not a yes or no, so a later change of
// default makes the move run again.
constexpr std::string_view movedToKey = "llmDefaultModelMovedTo";

}  // namespace

// The vector is allocated once and never freed, so the reference stays valid even while other
// statics are destroyed at exit. The other constant lists here work the same way.
const std::vector<LLMModel>& OpenAIModelCatalog::chatGPTFallback() {
    static const std::vector<LLMModel>& models =
        *new std::vector<LLMModel>{{"gpt-6-luna", "GPT-6-Luna"}, {"gpt-6-sol", "GPT-6-Sol"}};
    return models;
}

const std::vector<LLMModel>& OpenAIModelCatalog::apiKeyFallback() {
    static const std::vector<LLMModel>& models = *new std::vector<LLMModel>{
        {"gpt-6-luna", "GPT-6-Luna"}, {"gpt-6-sol", "GPT-6-Sol"}, {"gpt-5.6-terra", "GPT-5.6-Terra"}};
    return models;
}

// The order is a ranking: fastestModel() tries the first suffix on the entire list before it looks
// at the second.
const std::vector<std::string_view>& OpenAIModelCatalog::quickSuffixes() {
    static const std::vector<std::string_view>& suffixes = *new std::vector<std::string_view>{"luna", "nano", "mini"};
    return suffixes;
}

// An id belongs here once it has stopped being the default; moveOffEarlierDefaults() replaces just
// the stored choices found in this set.
const std::set<std::string, std::less<>>& OpenAIModelCatalog::earlierDefaults() {
    static const std::set<std::string, std::less<>>& ids = *new std::set<std::string, std::less<>>{"gpt-5.6-luna"};
    return ids;
}

// The sources are tried in a fixed order: the hosted service, then a ChatGPT sign-in, then an API
// key or custom host. A bundle that holds both a sign-in and a key therefore lists the ChatGPT
// models.
std::vector<LLMModel> OpenAIModelCatalog::availableModels() const {
    if (credentials_->usesHosted()) return {{"auto", "Tovu"}};
    std::optional<OpenAICredentialBundle> bundle;
    try {
        bundle = credentials_->current();
    } catch (const std::exception&) {
        return {};
    }
    if (!bundle || bundle->isEmpty()) return {};
    if (bundle->hasChatGPT()) {
        try {
            auto models = fetchChatGPTModels();
            if (!models.empty()) return models;
        } catch (const std::exception&) {
        }
        // Reached both when the fetch threw and when it gave an empty list.
        return chatGPTFallback();
    }
    const bool customHost = bundle->apiBaseURL.has_value();
    try {
        auto models = fetchAPIKeyModels();
        // An empty list from a custom host is returned as it is, since the fixed ids need not
        // exist there. With a 500 answer, a custom host yields nothing, while the standard host
        // goes on to apiKeyFallback().
        if (customHost || !models.empty()) return models;
    } catch (const std::exception&) {
        if (customHost) return {};
    }
    return apiKeyFallback();
}

std::vector<LLMModel> OpenAIModelCatalog::fetchChatGPTModels() const {
    const auto credential = credentials_->resolved(false);
    const auto* tokens = credential.tokens();
    // The credential resolved here may be of another kind than the bundle suggested; the empty
    // list then leads to the fallback.
    if (!tokens) return {};
    platform::URLRequest request(
        *platform::URL::parse(appending(endpoints_.chatGPTBaseURL, "models") + "?client_version=0.144.1"));
    request.timeoutInterval = 60;
    auto& headers = request.allHTTPHeaderFields;
    headers.setValue("Bearer " + tokens->accessToken, "Authorization");
    headers.setValue("application/json", "Accept");
    headers.setValue("codex_cli_rs", "Originator");
    headers.setValue(OpenAIResponsesClient::codexUserAgent(), "User-Agent");
    if (!tokens->accountID.empty()) headers.setValue(tokens->accountID, "Chatgpt-Account-Id");
    const auto answer = LLMTransfer::load(*session_, request, platform::CancellationToken());
    if (answer.response.statusCode != 200) return {};
    return parseModels(answer.body);
}

std::vector<LLMModel> OpenAIModelCatalog::fetchAPIKeyModels() const {
    const auto bundle = credentials_->current();
    if (!bundle || !bundle->hasAPIKey()) return {};
    platform::URLRequest request(
        *platform::URL::parse(appending(bundle->apiBaseURL.value_or(endpoints_.apiBaseURL), "models")));
    // A host of the user's own that does not answer soon lists nothing.
    request.timeoutInterval = bundle->apiBaseURL ? 5 : 60;
    // A host without a usable key is asked without an Authorization header instead of being
    // skipped.
    if (const auto key = bundle->usableKey()) request.allHTTPHeaderFields.setValue("Bearer " + *key, "Authorization");
    request.allHTTPHeaderFields.setValue("application/json", "Accept");
    const auto answer = LLMTransfer::load(*session_, request, platform::CancellationToken());
    if (answer.response.statusCode != 200) return {};
    return bundle->apiBaseURL ? parseHostModels(answer.body) : parseAPIKeyModels(answer.body);
}

std::vector<LLMModel> OpenAIModelCatalog::parseModels(std::string_view body) {
    const auto json = parsedOrNull(body);
    const auto* list = objectList(json, "models");
    if (!list) return {};
    std::vector<LLMModel> models;
    for (const auto& entry : *list) {
        const auto slug = entry.find("slug");
        // The type is checked before get_ref, which throws on a value that is not a string.
        // Entries without a usable slug are skipped and the rest keep the order of the answer.
        if (slug == entry.end() || !slug->is_string() || slug->get_ref<const std::string&>().empty()) continue;
        const auto name = entry.find("display_name");
        const std::string id = slug->get<std::string>();
        models.push_back({id, name != entry.end() && name->is_string() ? name->get<std::string>() : id});
    }
    return models;
}

// Keeps ids that start with "gpt" and contain none of the excluded words, compared with case.
// "gpt-6-sol" stays, while "gpt-6-audio" goes because of "audio".
std::vector<LLMModel> OpenAIModelCatalog::parseAPIKeyModels(std::string_view body) {
    static constexpr std::string_view excluded[] = {"audio",  "realtime",  "image",      "transcribe",
                                                    "tts",    "embedding", "moderation", "search",
                                                    "dall-e", "whisper",   "codex"};
    const auto json = parsedOrNull(body);
    const auto* list = objectList(json, "data");
    if (!list) return {};
    std::vector<std::string> ids;
    for (const auto& entry : *list) {
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) continue;
        const std::string& text = id->get_ref<const std::string&>();
        if (!text.starts_with("gpt")) continue;
        if (std::any_of(std::begin(excluded), std::end(excluded),
                        [&](std::string_view word) { return text.find(word) != std::string::npos; })) {
            continue;
        }
        ids.push_back(text);
    }
    // UTF-8 byte order is the order of Unicode scalar values.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    // The ids now run downwards, for example "gpt-6-sol", "gpt-6-luna", "gpt-5". The order matters
    // because defaultModel() falls back on the first entry.
    std::vector<LLMModel> models;
    for (auto& id : ids) models.push_back({id, id});
    return models;
}

// Custom hosts name their models freely, so no prefix is asked for and the host's order is kept.
std::vector<LLMModel> OpenAIModelCatalog::parseHostModels(std::string_view body) {
    const auto json = parsedOrNull(body);
    const auto* list = objectList(json, "data");
    if (!list) return {};
    std::vector<LLMModel> models;
    for (const auto& entry : *list) {
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) continue;
        const std::string& text = id->get_ref<const std::string&>();
        // Lowercase serves the comparison only: "My-Embed-1" is dropped, while "My-Chat-1" is
        // listed with its capitals intact.
        const std::string lowered = platform::lowercased(text);
        if (lowered.find("embed") != std::string::npos || lowered.find("whisper") != std::string::npos ||
            lowered.find("tts") != std::string::npos || lowered.find("rerank") != std::string::npos) {
            continue;
        }
        models.push_back({text, text});
    }
    return models;
}

std::string OpenAIModelCatalog::fastestModel(const std::vector<LLMModel>& models, std::string_view fallback) {
    // With suffixes outside and models inside, rank beats position: for "gpt-5-mini", "gpt-6-luna"
    // the result is "gpt-6-luna".
    for (const auto suffix : quickSuffixes()) {
        for (const auto& model : models) {
            if (model.id.ends_with(suffix)) return model.id;
        }
    }
    return std::string(fallback);
}

std::string OpenAIModelCatalog::defaultModel(const std::vector<LLMModel>& models, std::string_view preferred) {
    // Without a list there is nothing to check against, so the preferred id is taken on trust.
    // This also guards the front() call below.
    if (models.empty()) return std::string(preferred);
    for (const auto& model : models) {
        if (model.id == preferred) return std::string(preferred);
    }
    return fastestModel(models, models.front().id);
}

void OpenAIModelCatalog::moveOffEarlierDefaults(platform::UserDefaults& defaults) {
    // Once the marker equals the current default, nothing is touched, so a user who picks an
    // earlier default again afterwards keeps it.
    if (defaults.string(movedToKey) == defaultChatGPTModel) return;
    defaults.set(movedToKey, std::string(defaultChatGPTModel));
    for (const std::string_view key : {"llmSelectedModel", "llmFastModel"}) {
        const auto stored = defaults.string(key);
        // A stored "gpt-5.6-luna" becomes "gpt-6-luna"; a key that is unset or holds some other
        // id, such as "gpt-5.6-terra", is left alone.
        if (stored && earlierDefaults().contains(*stored)) defaults.set(key, std::string(defaultChatGPTModel));
    }
}

}  // namespace tovu
