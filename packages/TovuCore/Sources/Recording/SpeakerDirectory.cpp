/*
 * Keeps the known speakers of a vault in a JSON file and matches voiceprints against them. load
 * and save both pass the file through decodedDirectory, which accepts it whole or not at all.
 * recognizing proposes a speaker for each unnamed cluster, and Recognition records which proposals
 * stand and which were turned down; its rejected map has the shape that recognizing takes as its
 * rejecting argument.
 */
#include "TovuCore/Recording/SpeakerDirectory.h"

#include "TovuCore/Recording/VaultStateFile.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonValues.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace {

// A directory of a few hundred voices is well under a megabyte; this leaves ample room.
constexpr platform::JsonLimits directoryLimits{.maxBytes = 64 * 1024 * 1024, .maxDepth = 16};

// Throws the JSON library's own exception type, so a bad date fails a speaker in the same way as a
// missing key.
Date dateFromJson(const nlohmann::json& value) {
    const auto date = platform::iso8601FromJson(value);
    if (!date) throw nlohmann::json::type_error::create(302, "expected an ISO 8601 date", &value);
    return *date;
}

// The directory in the file, or none when it does not decode as the current version.
std::optional<SpeakerDirectory> decodedDirectory(const nlohmann::json& document) {
    try {
        if (!document.is_object()) return std::nullopt;
        // A file without a version counts as version 1, and one without speakers as an empty list.
        // A single speaker that fails to decode throws and rejects the whole file.
        const auto version =
            document.contains("version") ? document.at("version").get<std::int64_t>() : std::int64_t{1};
        std::vector<KnownSpeaker> speakers;
        if (document.contains("speakers")) speakers = document.at("speakers").get<std::vector<KnownSpeaker>>();
        if (version != SpeakerDirectory::currentVersion) return std::nullopt;
        return SpeakerDirectory(std::move(speakers));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void to_json(nlohmann::json& json, const KnownSpeaker& speaker) {
    json = nlohmann::json{
        {"id", speaker.id},
        {"name", speaker.name},
        {"voiceprint", speaker.voiceprint},
        {"sampleCount", speaker.sampleCount},
        {"createdAt", platform::iso8601String(speaker.createdAt)},
        {"updatedAt", platform::iso8601String(speaker.updatedAt)},
        {"emails", speaker.emails},
    };
    // The key is left out when there is no colour, and from_json takes a missing key as none; a
    // null there would fail its integer check.
    if (speaker.colorIndex) json["colorIndex"] = *speaker.colorIndex;
}

void from_json(const nlohmann::json& json, KnownSpeaker& speaker) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a speaker is not an object", &json);
    // Filled in a local value and moved out at the end, so an exception midway leaves the caller's
    // speaker untouched.
    KnownSpeaker read;
    read.id = json.at("id").get<platform::Uuid>();
    read.name = json.at("name").get<std::string>();
    read.voiceprint = json.at("voiceprint").get<SpeakerVoiceprint>();
    const auto& count = json.at("sampleCount");
    // Checked by hand because the library's get would quietly convert a fraction, turning 2.7 into
    // 2.
    if (!count.is_number_integer())
        throw nlohmann::json::type_error::create(302, "sampleCount is not an integer", &json);
    read.sampleCount = count.get<std::int64_t>();
    read.createdAt = dateFromJson(json.at("createdAt"));
    read.updatedAt = dateFromJson(json.at("updatedAt"));
    if (const auto color = json.find("colorIndex"); color != json.end()) {
        if (!color->is_number_integer())
            throw nlohmann::json::type_error::create(302, "colorIndex is not an integer", &json);
        read.colorIndex = color->get<std::int64_t>();
    }
    if (const auto emails = json.find("emails"); emails != json.end())
        read.emails = emails->get<std::vector<std::string>>();
    speaker = std::move(read);
}

// Moves the cluster's current match to its rejected list, at most once per speaker. Without a
// match there is nothing to turn down, and nothing changes.
void SpeakerDirectory::Recognition::reject(const std::string& cluster) {
    const auto found = matched.find(cluster);
    if (found == matched.end()) return;
    // Copied before the erase, which invalidates the iterator it is read from.
    const platform::Uuid speaker = found->second;
    matched.erase(found);
    auto& list = rejected[cluster];
    if (std::find(list.begin(), list.end(), speaker) == list.end()) list.push_back(speaker);
}

// Forgets the match without recording a rejection, so the same speaker may be proposed for this
// cluster again.
void SpeakerDirectory::Recognition::clearMatch(const std::string& cluster) { matched.erase(cluster); }

void to_json(nlohmann::json& json, const SpeakerDirectory::Recognition& recognition) {
    json = nlohmann::json{{"matched", recognition.matched}, {"rejected", recognition.rejected}};
}

void from_json(const nlohmann::json& json, SpeakerDirectory::Recognition& recognition) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "a recognition record is not an object", &json);
    SpeakerDirectory::Recognition read;
    read.matched = json.at("matched").get<std::map<std::string, platform::Uuid>>();
    read.rejected = json.at("rejected").get<std::map<std::string, std::vector<platform::Uuid>>>();
    recognition = std::move(read);
}

std::filesystem::path SpeakerDirectory::url(const std::filesystem::path& vault) {
    return platform::standardizedPath(vault) / ".tovu" / "speakers.json";
}

// A missing file and one that cannot be read or decoded both give an empty directory; the caller
// cannot tell them apart, which is why save looks at the file again before replacing it.
SpeakerDirectory SpeakerDirectory::load(const std::filesystem::path& vault) {
    const auto reading = VaultStateFile::read(url(vault), directoryLimits);
    if (!reading.document) return SpeakerDirectory();
    return decodedDirectory(*reading.document).value_or(SpeakerDirectory());
}

void SpeakerDirectory::save(const std::filesystem::path& vault) const {
    const auto file = url(vault);
    platform::createDirectories(file.parent_path());
    const nlohmann::json document{{"version", version}, {"speakers", speakers}};
    // Serialised before the existing file is touched, so text the library refuses to write, such
    // as invalid UTF-8, throws while the old file is still in place.
    const std::string bytes = document.dump(2);
    const auto existing = VaultStateFile::read(file, directoryLimits);
    // A file that exists but does not decode, for instance one of another version, would have
    // loaded as empty. It is set aside so that the write below does not destroy its contents.
    if (existing.exists && !(existing.document && decodedDirectory(*existing.document))) VaultStateFile::setAside(file);
    platform::writeFileAtomically(file, bytes);
}

// Applies no threshold, so the result may be a poor match and the caller must judge the distance.
// It is none only when the directory has no speakers; on equal distances the earlier speaker wins.
std::optional<SpeakerDirectory::Match> SpeakerDirectory::nearest(const SpeakerVoiceprint& print) const {
    std::optional<Match> best;
    for (const auto& speaker : speakers) {
        const float distance = print.distance(speaker.voiceprint);
        if (!best || distance < best->distance) best = Match{speaker, distance};
    }
    return best;
}

// Works in two passes: each cluster first picks its closest permitted speaker, then the picks are
// handed out from the closest pair on, each speaker once. If clusters A and B both pick speaker S
// at distances 0.1 and 0.2, A gets S and B gets nothing, as there is no second choice.
std::map<std::string, KnownSpeaker> SpeakerDirectory::recognizing(
    const std::map<std::string, SpeakerVoiceprint>& prints,
    const std::optional<std::map<std::string, std::string>>& existing,
    const std::map<std::string, std::vector<platform::Uuid>>& rejecting) const {
    // Points into the prints argument and the speakers member, which stay unchanged for the whole
    // call, so nothing is copied until a pair is accepted.
    struct Pair {
        const std::string* cluster;
        const KnownSpeaker* speaker;
        float distance;
    };
    std::vector<Pair> pairs;
    for (const auto& [cluster, print] : prints) {
        if (existing) {
            const auto named = existing->find(cluster);
            // A name the cluster already has is never overridden; one of only whitespace counts as
            // no name.
            if (named != existing->end() &&
                !platform::trimming(named->second, platform::CharacterClass::whitespaceAndNewlines).empty()) {
                continue;
            }
        }
        const auto rejectedList = rejecting.find(cluster);
        const KnownSpeaker* best = nullptr;
        float bestDistance = 0;
        for (const auto& speaker : speakers) {
            // Rejected speakers are skipped during the search rather than after it, so the next
            // closest can still be this cluster's pick.
            if (rejectedList != rejecting.end() && std::find(rejectedList->second.begin(), rejectedList->second.end(),
                                                             speaker.id) != rejectedList->second.end()) {
                continue;
            }
            const float distance = print.distance(speaker.voiceprint);
            if (!best || distance < bestDistance) {
                best = &speaker;
                bestDistance = distance;
            }
        }
        // The distance must lie strictly below the limit; a cluster with no speaker that close is
        // absent from the result.
        if (best && bestDistance < SpeakerRecognition::sameVoice) pairs.push_back({&cluster, best, bestDistance});
    }
    // Being stable, equal distances keep the map's cluster order, so the same input gives the same
    // assignment.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::map<std::string, KnownSpeaker> assigned;
    std::vector<const KnownSpeaker*> given;
    for (const auto& pair : pairs) {
        // Compares addresses, which works because each pointer leads to an entry of the one
        // speakers list.
        if (std::find(given.begin(), given.end(), pair.speaker) != given.end()) continue;
        given.push_back(pair.speaker);
        assigned.emplace(*pair.cluster, *pair.speaker);
    }
    return assigned;
}

}  // namespace tovu
