#pragma once

#include "TovuNetwork/URLLoading/URL.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tovu {

// A web source cited in a reply.
struct AgentWebCitation {
    platform::URL url;
    std::string title;

    // The URL's absolute text.
    const std::string& id() const { return url.absoluteString(); }

    friend bool operator==(const AgentWebCitation&, const AgentWebCitation&) = default;
};

}  // namespace tovu

// JSON form: "url" (absolute text) and "title", both required; a "url" that does not parse as a
// URL fails (nlohmann::json::exception), other keys are ignored. A serializer of its own, because
// a URL has no empty value to decode into.
template <>
struct nlohmann::adl_serializer<tovu::AgentWebCitation> {
    static void to_json(nlohmann::json& json, const tovu::AgentWebCitation& citation);
    static void to_json(nlohmann::ordered_json& json, const tovu::AgentWebCitation& citation);
    static tovu::AgentWebCitation from_json(const nlohmann::json& json);
    static tovu::AgentWebCitation from_json(const nlohmann::ordered_json& json);
};
