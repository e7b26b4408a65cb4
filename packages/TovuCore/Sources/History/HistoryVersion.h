#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovuPlatform/base/Date.h"

// The value records the note history passes around: why a version was taken, the metadata stored
// with it, a listed version, a note's listing, a reference to one version, and the digest that
// names contents, versions and files.
namespace tovu {

enum class VersionCause { typing, askVault, generated, outside, found, conflict, restore, collaborator };

struct VersionCauses {
    static constexpr std::array<VersionCause, 8> allCases = {
        VersionCause::typing, VersionCause::askVault, VersionCause::generated, VersionCause::outside,
        VersionCause::found,  VersionCause::conflict, VersionCause::restore,   VersionCause::collaborator,
    };
    // The case whose stored value is exactly `rawValue`.
    static std::optional<VersionCause> fromRawValue(std::string_view rawValue);
};

std::string_view rawValue(VersionCause cause);
// What the history sheet shows for the cause.
std::string_view label(VersionCause cause);

void to_json(nlohmann::json& json, VersionCause cause);
void from_json(const nlohmann::json& json, VersionCause& cause);

struct VersionMeta {
    std::string id;
    std::vector<std::string> parents;
    std::string hash;
    std::string path;
    std::string device;
    std::int64_t time = 0;  // milliseconds since 1970
    VersionCause cause = VersionCause::typing;
    std::int64_t size = 0;
    std::optional<std::string> by;

    friend bool operator==(const VersionMeta&, const VersionMeta&) = default;
};

void to_json(nlohmann::json& json, const VersionMeta& meta);
void from_json(const nlohmann::json& json, VersionMeta& meta);

struct HistoryEntry {
    std::string id;
    std::string historyID;
    Date date;
    VersionCause cause = VersionCause::typing;
    std::string deviceName;
    bool isThisDevice = false;
    std::optional<std::string> by;
    std::int64_t byteCount = 0;
    std::string contentHash;
    std::string file;  // relative to the history folder: "ab/<history id>/<file name>"

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct HistoryListing {
    std::vector<HistoryEntry> entries;  // newest first
    int filesDownloading = 0;

    static HistoryListing empty() { return {}; }
    friend bool operator==(const HistoryListing&, const HistoryListing&) = default;
};

struct HistoryVersionRef {
    std::string historyID;
    std::string versionID;

    friend bool operator==(const HistoryVersionRef&, const HistoryVersionRef&) = default;
};

void to_json(nlohmann::json& json, const HistoryVersionRef& ref);
void from_json(const nlohmann::json& json, HistoryVersionRef& ref);

struct HistoryHash {
    // The first 16 bytes of the SHA-256 of the bytes as 32 lower-case hexadecimal digits.
    static std::string hex(std::span<const std::uint8_t> bytes);
    static std::string hex(std::string_view bytes);
};

// Milliseconds since 1970 of a moment, rounded to the nearest with halves away from zero, as
// history files and names files store times.
std::int64_t historyMilliseconds(Date date);
Date historyDate(std::int64_t milliseconds);

// A whole number stored in history JSON; anything else (a fraction, a number beyond 64 bits, a
// string) is the JSON reader's type error, never a silently converted value.
std::int64_t integerFromJson(const nlohmann::json& json);

// Whether the text has the form of a history id, content hash or version id: 32 lower-case
// hexadecimal digits. Ids read from synced files become folder names only after this test.
bool isHistoryIdentifier(std::string_view text);

}  // namespace tovu
