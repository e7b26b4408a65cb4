#pragma once

#include "TovuCore/Recording/SpeakerVoiceprint.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// One voice the vault knows, with the profile its enrolled prints average to.
struct KnownSpeaker {
    platform::Uuid id;
    std::string name;
    SpeakerVoiceprint voiceprint;
    // How many prints are blended into the profile; 1 for a new speaker.
    std::int64_t sampleCount = 1;
    Date createdAt;
    Date updatedAt;
    // The chosen colour slot; absent means the slot follows from the name.
    std::optional<std::int64_t> colorIndex;
    // Normalised addresses, in the order they were linked.
    std::vector<std::string> emails;

    friend bool operator==(const KnownSpeaker&, const KnownSpeaker&) = default;
};

// Keys sorted; "colorIndex" left out when absent, "emails" always written; dates ISO 8601 in UTC
// with whole seconds. Reading needs every key but "colorIndex" and "emails".
void to_json(nlohmann::json& json, const KnownSpeaker& speaker);
void from_json(const nlohmann::json& json, KnownSpeaker& speaker);

// The voices a vault knows, kept whole in ".tovu/speakers.json". A plain value: load, change,
// save.
struct SpeakerDirectory {
    static constexpr std::int64_t currentVersion = 2;

    // Which known speaker each diarised cluster of one recording was matched to, and which
    // speakers were turned down for it. Stored in the recording's record.
    struct Recognition {
        std::map<std::string, platform::Uuid> matched;
        // Per cluster, in the order turned down, without repeats.
        std::map<std::string, std::vector<platform::Uuid>> rejected;

        bool isEmpty() const { return matched.empty() && rejected.empty(); }
        bool wasRecognized(const std::string& cluster) const { return matched.contains(cluster); }
        // The cluster's match becomes a rejection; nothing happens without a match.
        void reject(const std::string& cluster);
        // Forgets the cluster's match without turning the speaker down.
        void clearMatch(const std::string& cluster);

        friend bool operator==(const Recognition&, const Recognition&) = default;
    };

    struct Match {
        KnownSpeaker speaker;
        float distance = 0;
        SpeakerRecognition::Verdict verdict() const { return SpeakerRecognition::verdict(distance); }
        friend bool operator==(const Match&, const Match&) = default;
    };

    std::int64_t version = currentVersion;
    std::vector<KnownSpeaker> speakers;

    SpeakerDirectory() = default;
    explicit SpeakerDirectory(std::vector<KnownSpeaker> speakers) : speakers(std::move(speakers)) {}

    bool isEmpty() const { return speakers.empty(); }

    static std::filesystem::path url(const std::filesystem::path& vault);

    // Never fails: a missing file, or one that does not read as a version 2 directory (not JSON,
    // malformed, too large or deep, another version), gives an empty directory.
    static SpeakerDirectory load(const std::filesystem::path& vault);

    // Writes the whole directory atomically, pretty-printed with sorted keys, creating ".tovu".
    // A file there that does not load is first moved aside to a free "speakers.json.unreadable"
    // name, so what could not be read is never written over. Throws the file error.
    void save(const std::filesystem::path& vault) const;

    // The nearest speaker by profile, no threshold; the earliest on equal distances.
    std::optional<Match> nearest(const SpeakerVoiceprint& print) const;

    // The known speaker recognised for each cluster of a recording: clusters that already carry
    // a non-blank name in `existing` are left out; each remaining cluster's nearest speaker not
    // rejected for it counts when nearer than SpeakerRecognition::sameVoice; a speaker goes to the
    // nearest of the clusters that found it and the others stay unrecognised.
    std::map<std::string, KnownSpeaker> recognizing(const std::map<std::string, SpeakerVoiceprint>& prints,
                                                    const std::optional<std::map<std::string, std::string>>& existing,
                                                    const std::map<std::string, std::vector<platform::Uuid>>& rejecting) const;

    friend bool operator==(const SpeakerDirectory&, const SpeakerDirectory&) = default;
};

// {"matched": {cluster: UUID}, "rejected": {cluster: [UUID]}}; both keys required.
void to_json(nlohmann::json& json, const SpeakerDirectory::Recognition& recognition);
void from_json(const nlohmann::json& json, SpeakerDirectory::Recognition& recognition);

}  // namespace tovu
