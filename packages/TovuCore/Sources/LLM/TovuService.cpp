/*
 * Supplies fixed facts about the hosted service, each made on first use and then shared by the
 * whole process, and picks single text members out of its error bodies.
 */
#include "TovuCore/LLM/TovuService.h"

#include "TovuPlatform/bundle/MainBundle.h"

#include <nlohmann/json.hpp>

namespace tovu {

const std::string& TovuService::baseURL() {
    // The string is allocated and never freed, so the reference stays valid even while other
    // statics are being destroyed at exit.
    static const std::string& url = *new std::string(TOVU_SERVICE_BASE_URL);
    return url;
}

const std::string& TovuService::client() {
    static const std::string& text = *new std::string([] {
        auto version = platform::MainBundle::object("CFBundleShortVersionString");
        auto build = platform::MainBundle::object("CFBundleVersion");
        return "mac/" + version.value_or("0") + " (" + build.value_or("0") + ")";
    }());
    return text;
}

const std::vector<LLMModel>& TovuService::betaModels() {
    static const std::vector<LLMModel>& models =
        *new std::vector<LLMModel>{LLMModel{std::string(automaticModel), "Tovu"}};
    return models;
}

std::optional<std::string> TovuServiceErrorBody::field(std::string_view name, std::string_view body) {
    // With exceptions switched off, malformed text comes back as a discarded value, which the next
    // test turns into none.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    auto error = json.find("error");
    if (error == json.end() || !error->is_object()) {
        return std::nullopt;
    }
    auto member = error->find(name);
    // A numeric code, as in {"error": {"code": 429}}, gives none and is not converted to text.
    if (member == error->end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

std::optional<std::string> TovuServiceErrorBody::field(std::string_view name, std::span<const std::uint8_t> body) {
    return field(name, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace tovu
