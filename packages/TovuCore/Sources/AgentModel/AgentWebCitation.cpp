/*
 * Writes a web citation as JSON and reads it back, with one template for each direction behind the
 * four serializer functions. Reading checks the types first, then parses the URL, and fails rather
 * than return a citation without one.
 */
#include "TovuCore/AgentModel/AgentWebCitation.h"

#include <nlohmann/json.hpp>

namespace {

template <typename Json>
void write(Json& json, const tovu::AgentWebCitation& citation) {
    json = Json::object();
    json["url"] = citation.url.absoluteString();
    json["title"] = citation.title;
}

template <typename Json>
tovu::AgentWebCitation read(const Json& json) {
    const auto& url = json.at("url");
    const auto& title = json.at("title");
    // Both types are checked before anything is taken out, because get_ref below needs a value
    // that really holds a string.
    if (!url.is_string() || !title.is_string())
        throw Json::type_error::create(302, "url and title must be text", &json);
    auto parsed = tovu::platform::URL::parse(url.template get_ref<const std::string&>());
    if (!parsed) throw Json::type_error::create(302, "url must be a URL", &json);
    // The citation is returned by value instead of filled in, since there is no empty URL to start
    // from.
    return tovu::AgentWebCitation{std::move(*parsed), title.template get<std::string>()};
}

}  // namespace

void nlohmann::adl_serializer<tovu::AgentWebCitation>::to_json(nlohmann::json& json,
                                                               const tovu::AgentWebCitation& citation) {
    write(json, citation);
}
void nlohmann::adl_serializer<tovu::AgentWebCitation>::to_json(nlohmann::ordered_json& json,
                                                               const tovu::AgentWebCitation& citation) {
    write(json, citation);
}
tovu::AgentWebCitation nlohmann::adl_serializer<tovu::AgentWebCitation>::from_json(const nlohmann::json& json) {
    return read(json);
}
tovu::AgentWebCitation nlohmann::adl_serializer<tovu::AgentWebCitation>::from_json(const nlohmann::ordered_json& json) {
    return read(json);
}
