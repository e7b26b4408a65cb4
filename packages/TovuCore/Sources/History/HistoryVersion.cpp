/*
 * Turns version records into JSON and back, and supplies the digests, times and id test they rely
 * on. Causes are stored as text through one table, which serves both directions and the labels.
 * Readers throw on a missing key, an unknown cause or a number that is not whole, so the caller
 * must be ready for JSON exceptions.
 */
#include "TovuCore/History/HistoryVersion.h"

#include <cmath>

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Sha256.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

struct CauseText {
    VersionCause cause;
    std::string_view rawValue;
    std::string_view label;
};

// The rows must stay in the order of the VersionCause cases, since textOf uses the case's number
// as the index. A new case needs its row at the same position.
constexpr CauseText causeTexts[] = {
    {VersionCause::typing, "typing", "You"},           {VersionCause::askVault, "askVault", "Ask AI"},
    {VersionCause::generated, "generated", "Summary"}, {VersionCause::outside, "outside", "Outside Tovu"},
    {VersionCause::found, "found", "Before editing"},  {VersionCause::conflict, "conflict", "Conflict"},
    {VersionCause::restore, "restore", "Restored"},    {VersionCause::collaborator, "collaborator", "Shared edits"},
};

const CauseText& textOf(VersionCause cause) { return causeTexts[static_cast<std::size_t>(cause)]; }

}  // namespace

std::optional<VersionCause> VersionCauses::fromRawValue(std::string_view rawValue) {
    for (const CauseText& text : causeTexts) {
        if (text.rawValue == rawValue) {
            return text.cause;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(VersionCause cause) { return textOf(cause).rawValue; }
std::string_view label(VersionCause cause) { return textOf(cause).label; }

void to_json(nlohmann::json& json, VersionCause cause) { json = std::string(rawValue(cause)); }

void from_json(const nlohmann::json& json, VersionCause& cause) {
    // `get_ref` throws a type error when the value is not a string, so the test below only meets
    // strings that match no cause.
    const auto parsed = VersionCauses::fromRawValue(json.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown version cause", &json);
    }
    cause = *parsed;
}

void to_json(nlohmann::json& json, const VersionMeta& meta) {
    json = {{"id", meta.id},         {"parents", meta.parents}, {"hash", meta.hash},   {"path", meta.path},
            {"device", meta.device}, {"time", meta.time},       {"cause", meta.cause}, {"size", meta.size}};
    // The key is left out when there is no author, rather than written as null, and the reader
    // treats a missing key the same way.
    if (meta.by) {
        json["by"] = *meta.by;
    }
}

void from_json(const nlohmann::json& json, VersionMeta& meta) {
    json.at("id").get_to(meta.id);
    json.at("parents").get_to(meta.parents);
    json.at("hash").get_to(meta.hash);
    json.at("path").get_to(meta.path);
    json.at("device").get_to(meta.device);
    // Read through integerFromJson because the library's own conversion would quietly cut a
    // fraction such as 1.5 down to 1.
    meta.time = integerFromJson(json.at("time"));
    json.at("cause").get_to(meta.cause);
    meta.size = integerFromJson(json.at("size"));
    // Cleared first so that a `meta` being reused does not keep the author of an earlier record.
    meta.by.reset();
    if (const auto by = json.find("by"); by != json.end()) {
        meta.by = by->get<std::string>();
    }
}

void to_json(nlohmann::json& json, const HistoryVersionRef& ref) {
    json = {{"historyID", ref.historyID}, {"versionID", ref.versionID}};
}

void from_json(const nlohmann::json& json, HistoryVersionRef& ref) {
    json.at("historyID").get_to(ref.historyID);
    json.at("versionID").get_to(ref.versionID);
}

std::string HistoryHash::hex(std::span<const std::uint8_t> bytes) {
    const platform::Sha256Digest digest = platform::sha256(bytes);
    // 16 bytes at two digits each give the 32 characters that isHistoryIdentifier asks for.
    return platform::lowercaseHex(std::span(digest).first(16));
}

std::string HistoryHash::hex(std::string_view bytes) {
    return hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::int64_t historyMilliseconds(Date date) { return std::llround(date.unixSeconds() * 1000.0); }

Date historyDate(std::int64_t milliseconds) { return Date::fromUnix(static_cast<double>(milliseconds) / 1000.0); }

std::int64_t integerFromJson(const nlohmann::json& json) {
    // This test has to come first: the library counts unsigned values as integers too, so
    // 9223372036854775808, one more than INT64_MAX, would pass the check below and turn negative
    // in the final conversion.
    if (json.is_number_unsigned() && json.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw nlohmann::json::out_of_range::create(406, "integer beyond 64 bits", &json);
    }
    if (!json.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, "expected an integer", &json);
    }
    return json.get<std::int64_t>();
}

bool isHistoryIdentifier(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace tovu
