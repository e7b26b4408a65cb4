#include "TovuCore/Recording/VoiceMemo.h"

#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

namespace {

constexpr auto kindNames = enumNames<VoiceMemo::Kind>({
    {VoiceMemo::Kind::note, "note"},
    {VoiceMemo::Kind::dictation, "dictation"},
    {VoiceMemo::Kind::voiceMemo, "voiceMemo"},
    {VoiceMemo::Kind::meeting, "meeting"},
});

constexpr auto sourceNames = enumNames<VoiceMemo::AudioTrack::Source>({
    {VoiceMemo::AudioTrack::Source::microphone, "microphone"},
    {VoiceMemo::AudioTrack::Source::system, "system"},
});

constexpr auto statusNames = enumNames<VoiceMemo::Status>({
    {VoiceMemo::Status::recording, "recording"},
    {VoiceMemo::Status::transcribing, "transcribing"},
    {VoiceMemo::Status::completed, "completed"},
    {VoiceMemo::Status::failed, "failed"},
});

constexpr auto originNames = enumNames<VoiceMemo::Origin>({
    {VoiceMemo::Origin::shareSheet, "shareSheet"},
    {VoiceMemo::Origin::take, "take"},
});

}  // namespace

std::string_view VoiceMemo::rawValue(Kind kind) { return kindNames.name(kind); }

std::optional<VoiceMemo::Kind> VoiceMemo::kindFromRawValue(std::string_view raw) { return kindNames.value(raw); }

std::string_view VoiceMemo::AudioTrack::rawValue(Source source) { return sourceNames.name(source); }

std::optional<VoiceMemo::AudioTrack::Source> VoiceMemo::AudioTrack::sourceFromRawValue(std::string_view raw) {
    return sourceNames.value(raw);
}

VoiceMemo::Kind VoiceMemo::effectiveKind() const {
    if (kind) return *kind;
    const bool capturedSystemAudio =
        audioTracks && std::any_of(audioTracks->begin(), audioTracks->end(),
                                   [](const AudioTrack& track) { return track.source == AudioTrack::Source::system; });
    return capturedSystemAudio ? Kind::meeting : Kind::voiceMemo;
}

std::optional<VoiceMemo::Status> VoiceMemo::statusFromRawValue(std::string_view raw) { return statusNames.value(raw); }

std::optional<VoiceMemo::Origin> VoiceMemo::originFromRawValue(std::string_view raw) { return originNames.value(raw); }

std::optional<VoiceMemo> VoiceMemo::readingStatus(std::string_view recordJSON) {
    try {
        const nlohmann::json record = platform::parseJson(recordJSON);
        const auto status = statusFromRawValue(record.at("status").get<std::string>());
        if (!status) return std::nullopt;
        VoiceMemo memo;
        memo.status = *status;
        if (const auto notePath = record.find("notePath"); notePath != record.end() && !notePath->is_null()) {
            memo.notePath = notePath->get<std::string>();
        }
        if (const auto origin = record.find("origin"); origin != record.end() && !origin->is_null()) {
            memo.origin = originFromRawValue(origin->get<std::string>());
            if (!memo.origin) return std::nullopt;
        }
        return memo;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tovu
