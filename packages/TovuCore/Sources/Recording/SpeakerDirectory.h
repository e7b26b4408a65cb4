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
#include <string_view>
#include <vector>

namespace tovu {

struct VoiceMemo;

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

    // The chosen slot, else the one that follows from the name.
    std::int64_t paletteSlot() const;
    // Whether the normalised address is one of the speaker's.
    bool answersTo(std::string_view email) const;
    // Appends the normalised address; false when it does not normalise or is there already.
    // Leaves updatedAt alone.
    bool link(std::string_view email);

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
    std::map<std::string, KnownSpeaker> recognizing(
        const std::map<std::string, SpeakerVoiceprint>& prints,
        const std::optional<std::map<std::string, std::string>>& existing,
        const std::map<std::string, std::vector<platform::Uuid>>& rejecting) const;

    // Editing. Names compare ignoring case (a given name trimmed first); addresses pass through
    // MeetingInvites::normalized and are ignored when they do not normalise. Operations that change
    // a speaker set its updatedAt to `now`; one that answers false or none changes nothing.

    // Records a voice under a name: the first speaker of that name is renamed to the given
    // spelling, dated, given the address, and its profile blended with the print when it lies
    // nearer than SpeakerRecognition::profileUpdate; otherwise a new speaker is appended with the
    // least used guest colour. The address is taken from speakers of other names. None for a blank
    // name.
    std::optional<KnownSpeaker> enroll(std::string_view name, const SpeakerVoiceprint& voiceprint,
                                       std::optional<std::string_view> email, Date now);
    bool rename(const platform::Uuid& id, std::string_view name, Date now);
    // Guest slots 1 to 9 only.
    bool setColor(const platform::Uuid& id, std::int64_t slot, Date now);
    void forget(const platform::Uuid& id);
    // Gives the address to the first speaker of the name and takes it from every other speaker;
    // whether the directory changed.
    bool link(std::string_view email, std::string_view speakerNamed, Date now);
    // Speaker name per linked address; the earliest speaker listing an address gives its name.
    std::map<std::string, std::string> namesByEmail() const;
    // The recordings in which the speaker was recognised or is named.
    int recordingCount(const KnownSpeaker& speaker, const std::vector<VoiceMemo>& memos) const;

    friend bool operator==(const SpeakerDirectory&, const SpeakerDirectory&) = default;

private:
    std::int64_t nextColorSlot() const;
};

// {"matched": {cluster: UUID}, "rejected": {cluster: [UUID]}}; both keys required.
void to_json(nlohmann::json& json, const SpeakerDirectory::Recognition& recognition);
void from_json(const nlohmann::json& json, SpeakerDirectory::Recognition& recognition);

}  // namespace tovu
