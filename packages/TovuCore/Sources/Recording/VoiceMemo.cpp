/*
 * Translates recording records between JSON text and VoiceMemo, and resolves the file names in a
 * record to a session's paths. Decoding parses under size and nesting limits, then small readers
 * fetch the fields one by one, and one that does not fit makes the whole record unreadable.
 * Encoding checks the memo, builds the JSON tree and refuses values that could not be read back.
 * Both directions share the name tables and the plain-file-name rule, while the JSON keys are
 * spelled out on each side and must be changed together.
 */
#include "TovuCore/Recording/VoiceMemo.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Recording/VoiceMemoTitle.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovu {

namespace {

// These strings are what records store. raw() rejects a name that its table lacks, so renaming one
// makes records that already carry it undecodable.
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
    // A stored kind wins. Without one, a single system-audio track is enough to make a meeting; no
    // track list, or one with microphone tracks only, gives a voice memo.
    if (kind) return *kind;
    const bool capturedSystemAudio =
        audioTracks && std::any_of(audioTracks->begin(), audioTracks->end(),
                                   [](const AudioTrack& track) { return track.source == AudioTrack::Source::system; });
    return capturedSystemAudio ? Kind::meeting : Kind::voiceMemo;
}

std::string_view VoiceMemo::rawValue(Status status) { return statusNames.name(status); }

std::optional<VoiceMemo::Status> VoiceMemo::statusFromRawValue(std::string_view raw) { return statusNames.value(raw); }

std::string_view VoiceMemo::rawValue(Origin origin) { return originNames.name(origin); }

std::optional<VoiceMemo::Origin> VoiceMemo::originFromRawValue(std::string_view raw) { return originNames.value(raw); }

std::filesystem::path VoiceMemo::AudioTrack::readURL(const std::filesystem::path& folder) const {
    // With path "a.caf" and derivedPath "b.wav" this gives "b.wav" in the folder, while
    // captureURL() still gives "a.caf".
    return folder / (derivedPath ? *derivedPath : path);
}

std::filesystem::path VoiceMemo::AudioTrack::captureURL(const std::filesystem::path& folder) const {
    return folder / path;
}

bool isPlainFileName(std::string_view name) {
    // What passes is one path component, so joining it to a folder names a direct child of that
    // folder. The explicit length 3 keeps the NUL in the search set; without it the set would end
    // after the backslash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Covers every name that is joined to the recording's own folder, derived files included. notePath
// is left out because it is relative to the vault and may contain slashes; the session constructor
// checks it with staysInside().
bool VoiceMemo::namesOnlyFilesInItsFolder() const {
    if (!isPlainFileName(audioPath) || !isPlainFileName(markdownPath)) return false;
    if (!audioTracks) return true;
    return std::all_of(audioTracks->begin(), audioTracks->end(), [](const AudioTrack& track) {
        return isPlainFileName(track.path) && (!track.derivedPath || isPlainFileName(*track.derivedPath));
    });
}

namespace {

using Json = nlohmann::json;

// Thrown inside the decoder when the text is not exactly a record; never leaves this file.
struct Unreadable {};

// Null stands for an absent value; a value that would be written as null (a NaN in a voiceprint)
// could not be read back as it was.
bool containsNull(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (containsNull(element)) return true;
        }
    }
    return false;
}

// dump() writes NaN and infinity as null, but in the tree they are still floats that
// containsNull() does not notice, so they have to be looked for separately before the text is
// made.
bool containsNonFinite(const Json& value) {
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (containsNonFinite(element)) return true;
        }
    }
    return false;
}

// The member, or null when it is missing or JSON null (both read as absent).
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Null is as bad as missing here. The result refers into the parsed tree, so it is valid only as
// long as that tree.
const Json& required(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) throw Unreadable{};
    return *value;
}

// The record readers call this first because find() on an array or a string just finds nothing.
// Without it an invitee written as the string "Ana" would read as one with neither name nor email,
// instead of making the record unreadable.
const Json& objectValue(const Json& value) {
    if (!value.is_object()) throw Unreadable{};
    return value;
}

std::string text(const Json& value) {
    if (!value.is_string()) throw Unreadable{};
    return value.get<std::string>();
}

std::int64_t integer(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Unreadable{};
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction (1.0) is still that number.
        const double number = value.get<double>();
        // 1.0 is taken as 1 and 1.5 is refused. NaN fails the first test, as it differs from
        // itself, and infinity the second. The bound lies a little under 2^63 (about 9.22e18),
        // from which on the cast would be undefined.
        if (std::trunc(number) != number || std::fabs(number) >= 9.2e18) throw Unreadable{};
        return static_cast<std::int64_t>(number);
    }
    throw Unreadable{};
}

double number(const Json& value) {
    // Whole numbers pass too, so a duration of 12 reads the same as 12.0.
    if (!value.is_number()) throw Unreadable{};
    return value.get<double>();
}

bool boolean(const Json& value) {
    if (!value.is_boolean()) throw Unreadable{};
    return value.get<bool>();
}

Date date(const Json& value) {
    const auto parsed = platform::parseIso8601(text(value));
    if (!parsed) throw Unreadable{};
    return *parsed;
}

// Absent and wrong are kept apart: a missing or null member gives none, while one that is present
// but does not fit makes the reader throw, which refuses the whole record.
template <typename Value, typename Read>
std::optional<Value> optional(const Json& object, std::string_view key, Read read) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return read(*value);
}

template <typename Enum, typename Names>
Enum raw(const Json& value, const Names& names) {
    const auto parsed = names.value(text(value));
    // An unknown name is not replaced by a default, since saving the memo again would then
    // overwrite what the record said.
    if (!parsed) throw Unreadable{};
    return *parsed;
}

// One element that does not fit refuses the whole list, so no entry is dropped silently and
// positions stay as written.
template <typename Value, typename Read>
std::vector<Value> list(const Json& value, Read read) {
    if (!value.is_array()) throw Unreadable{};
    std::vector<Value> values;
    values.reserve(value.size());
    for (const Json& element : value) values.push_back(read(element));
    return values;
}

// An empty object gives an empty map, which is not the same as absent labels; put() writes it back
// as an empty object, so the difference survives a round trip.
std::map<std::string, std::string> labels(const Json& value) {
    std::map<std::string, std::string> map;
    for (const auto& [key, name] : objectValue(value).items()) map.emplace(key, text(name));
    return map;
}

// The request's names live with SpokenRequest; this adapts them to raw().
struct RequestStateNames {
    std::optional<SpokenRequest::State> value(std::string_view raw) const {
        return SpokenRequest::stateFromRawValue(raw);
    }
    std::string_view name(SpokenRequest::State state) const { return SpokenRequest::rawValue(state); }
};
struct RequestRouteNames {
    std::optional<SpokenRequest::Route> value(std::string_view raw) const {
        return SpokenRequest::routeFromRawValue(raw);
    }
    std::string_view name(SpokenRequest::Route route) const { return SpokenRequest::rawValue(route); }
};
constexpr RequestStateNames requestStateNames;
constexpr RequestRouteNames requestRouteNames;

VoiceMemo::AudioTrack readTrack(const Json& value) {
    objectValue(value);
    VoiceMemo::AudioTrack track;
    track.source = raw<VoiceMemo::AudioTrack::Source>(required(value, "source"), sourceNames);
    track.speaker = text(required(value, "speaker"));
    track.path = text(required(value, "path"));
    track.startOffsetMilliseconds = integer(required(value, "startOffsetMilliseconds"));
    track.derivedPath = optional<std::string>(value, "derivedPath", text);
    track.derivedVersion = optional<std::int64_t>(value, "derivedVersion", integer);
    return track;
}

VoiceMemo::TranscriptSegment readSegment(const Json& value) {
    objectValue(value);
    // The values go to the fields by position. Two of them are strings and two are integers, so a
    // swapped pair would still compile and silently exchange their meaning.
    return {text(required(value, "speaker")), integer(required(value, "startMilliseconds")),
            integer(required(value, "endMilliseconds")), text(required(value, "text"))};
}

VoiceMemo::Summary readSummary(const Json& value) {
    objectValue(value);
    // Matched by position as well; the first three are all text, so the compiler would not notice
    // a changed order.
    return {text(required(value, "text")), text(required(value, "provider")), text(required(value, "model")),
            date(required(value, "generatedAt"))};
}

MeetingInvitee readInvitee(const Json& value) {
    objectValue(value);
    // Both members may be missing, so an empty object is a valid invitee.
    return {optional<std::string>(value, "name", text), optional<std::string>(value, "email", text)};
}

MeetingEvent readMeeting(const Json& value) {
    objectValue(value);
    MeetingEvent event;
    event.eventIdentifier = optional<std::string>(value, "eventIdentifier", text);
    event.calendarTitle = optional<std::string>(value, "calendarTitle", text);
    event.title = text(required(value, "title"));
    event.notes = optional<std::string>(value, "notes", text);
    event.location = optional<std::string>(value, "location", text);
    event.url = optional<std::string>(value, "url", text);
    event.startedAt = date(required(value, "startedAt"));
    event.endedAt = date(required(value, "endedAt"));
    // The list itself is required but may be empty: an event without invitees must carry
    // "invitees" as [].
    event.invitees = list<MeetingInvitee>(required(value, "invitees"), readInvitee);
    event.capturedAt = date(required(value, "capturedAt"));
    event.isDetached = boolean(required(value, "isDetached"));
    event.writtenToNote = optional<bool>(value, "writtenToNote", boolean);
    return event;
}

// Only the state is required; a request without a route stays without one and is not given a
// default.
SpokenRequest readRequest(const Json& value) {
    objectValue(value);
    SpokenRequest request;
    request.state = raw<SpokenRequest::State>(required(value, "state"), requestStateNames);
    request.chatPath = optional<std::string>(value, "chatPath", text);
    request.route = optional<SpokenRequest::Route>(
        value, "route", [](const Json& route) { return raw<SpokenRequest::Route>(route, requestRouteNames); });
    return request;
}

// Members that are not asked for here are ignored, so decoding a record and encoding it again
// drops them. A new field therefore needs a line here and one in memoJson(), and it must be
// optional if records written without it are still to be read.
VoiceMemo readMemo(const Json& value) {
    objectValue(value);
    VoiceMemo memo;
    memo.schemaVersion = integer(required(value, "schemaVersion"));
    // Two ways to fail: a value that is not a string throws in text(), and a string that is not a
    // UUID comes back empty and is refused below.
    const auto id = platform::Uuid::parse(text(required(value, "id")));
    if (!id) throw Unreadable{};
    memo.id = *id;
    memo.createdAt = date(required(value, "createdAt"));
    memo.kind = optional<VoiceMemo::Kind>(value, "kind",
                                          [](const Json& kind) { return raw<VoiceMemo::Kind>(kind, kindNames); });
    memo.endedAt = optional<Date>(value, "endedAt", date);
    memo.duration = optional<double>(value, "duration", number);
    memo.status = raw<VoiceMemo::Status>(required(value, "status"), statusNames);
    memo.transcript = optional<std::string>(value, "transcript", text);
    memo.transcriptionEngine = optional<std::string>(value, "transcriptionEngine", text);
    memo.transcriptionModel = optional<std::string>(value, "transcriptionModel", text);
    memo.segments = optional<std::vector<VoiceMemo::TranscriptSegment>>(value, "segments", [](const Json& segments) {
        return list<VoiceMemo::TranscriptSegment>(segments, readSegment);
    });
    memo.speakerLabels = optional<std::map<std::string, std::string>>(value, "speakerLabels", labels);
    // Voiceprints, like the recognition result below, are converted by their own types. A
    // std::exception thrown there ends in decodeVoiceMemo(), which returns none for it just as for
    // Unreadable.
    memo.speakerVoiceprints =
        optional<std::map<std::string, SpeakerVoiceprint>>(value, "speakerVoiceprints", [](const Json& prints) {
            std::map<std::string, SpeakerVoiceprint> map;
            for (const auto& [label, print] : objectValue(prints).items())
                map.emplace(label, print.get<SpeakerVoiceprint>());
            return map;
        });
    memo.speakerRecognition = optional<SpeakerDirectory::Recognition>(
        value, "speakerRecognition",
        [](const Json& recognition) { return recognition.get<SpeakerDirectory::Recognition>(); });
    memo.summarySpeakerLabels = optional<std::map<std::string, std::string>>(value, "summarySpeakerLabels", labels);
    memo.summary = optional<VoiceMemo::Summary>(value, "summary", readSummary);
    memo.error = optional<std::string>(value, "error", text);
    memo.audioPath = text(required(value, "audioPath"));
    memo.audioTracks = optional<std::vector<VoiceMemo::AudioTrack>>(
        value, "audioTracks", [](const Json& tracks) { return list<VoiceMemo::AudioTrack>(tracks, readTrack); });
    memo.markdownPath = text(required(value, "markdownPath"));
    memo.notePath = optional<std::string>(value, "notePath", text);
    memo.origin = optional<VoiceMemo::Origin>(
        value, "origin", [](const Json& origin) { return raw<VoiceMemo::Origin>(origin, originNames); });
    memo.calendarEvent = optional<MeetingEvent>(value, "calendarEvent", readMeeting);
    memo.request = optional<SpokenRequest>(value, "request", readRequest);
    memo.noteFolder = optional<std::string>(value, "noteFolder", text);
    return memo;
}

Json dateJson(Date date) { return platform::iso8601String(date, 0); }

// An absent value leaves its key out instead of writing null. encodeVoiceMemo() depends on this,
// because it refuses a tree with a null anywhere in it.
template <typename Value>
void put(Json& object, const char* key, const std::optional<Value>& value) {
    if (value) object[key] = *value;
}

// Dates have a function of their own so that they are stored as ISO 8601 text, the form that
// date() parses.
void putDate(Json& object, const char* key, const std::optional<Date>& value) {
    if (value) object[key] = dateJson(*value);
}

Json trackJson(const VoiceMemo::AudioTrack& track) {
    Json json = Json::object();
    json["source"] = sourceNames.name(track.source);
    json["speaker"] = track.speaker;
    json["path"] = track.path;
    json["startOffsetMilliseconds"] = track.startOffsetMilliseconds;
    put(json, "derivedPath", track.derivedPath);
    put(json, "derivedVersion", track.derivedVersion);
    return json;
}

Json meetingJson(const MeetingEvent& event) {
    Json json = Json::object();
    put(json, "eventIdentifier", event.eventIdentifier);
    put(json, "calendarTitle", event.calendarTitle);
    json["title"] = event.title;
    put(json, "notes", event.notes);
    put(json, "location", event.location);
    put(json, "url", event.url);
    json["startedAt"] = dateJson(event.startedAt);
    json["endedAt"] = dateJson(event.endedAt);
    // Starts as an array because a default Json is null: with no invitees that null would be
    // refused on encoding, and readMeeting() demands a list.
    Json invitees = Json::array();
    for (const MeetingInvitee& invitee : event.invitees) {
        // An object from the start for the same reason: an invitee with neither name nor email is
        // written as {} and not as null.
        Json one = Json::object();
        put(one, "name", invitee.name);
        put(one, "email", invitee.email);
        invitees.push_back(std::move(one));
    }
    json["invitees"] = std::move(invitees);
    json["capturedAt"] = dateJson(event.capturedAt);
    json["isDetached"] = event.isDetached;
    put(json, "writtenToNote", event.writtenToNote);
    return json;
}

Json memoJson(const VoiceMemo& memo) {
    Json json = Json::object();
    json["schemaVersion"] = memo.schemaVersion;
    json["id"] = memo.id.uuidString();
    json["createdAt"] = dateJson(memo.createdAt);
    if (memo.kind) json["kind"] = kindNames.name(*memo.kind);
    putDate(json, "endedAt", memo.endedAt);
    put(json, "duration", memo.duration);
    json["status"] = statusNames.name(memo.status);
    put(json, "transcript", memo.transcript);
    put(json, "transcriptionEngine", memo.transcriptionEngine);
    put(json, "transcriptionModel", memo.transcriptionModel);
    if (memo.segments) {
        // Present but empty segments are written as [], so they read back as an empty list and not
        // as absent.
        Json segments = Json::array();
        for (const auto& segment : *memo.segments) {
            // The JSON library makes an object of a braced list whose elements are all pairs
            // starting with a string; the summary below is built the same way.
            segments.push_back({{"speaker", segment.speaker},
                                {"startMilliseconds", segment.startMilliseconds},
                                {"endMilliseconds", segment.endMilliseconds},
                                {"text", segment.text}});
        }
        json["segments"] = std::move(segments);
    }
    put(json, "speakerLabels", memo.speakerLabels);
    put(json, "speakerVoiceprints", memo.speakerVoiceprints);
    put(json, "speakerRecognition", memo.speakerRecognition);
    put(json, "summarySpeakerLabels", memo.summarySpeakerLabels);
    if (memo.summary) {
        json["summary"] = {{"text", memo.summary->text},
                           {"provider", memo.summary->provider},
                           {"model", memo.summary->model},
                           {"generatedAt", dateJson(memo.summary->generatedAt)}};
    }
    put(json, "error", memo.error);
    json["audioPath"] = memo.audioPath;
    if (memo.audioTracks) {
        Json tracks = Json::array();
        for (const auto& track : *memo.audioTracks) tracks.push_back(trackJson(track));
        json["audioTracks"] = std::move(tracks);
    }
    json["markdownPath"] = memo.markdownPath;
    put(json, "notePath", memo.notePath);
    if (memo.origin) json["origin"] = originNames.name(*memo.origin);
    if (memo.calendarEvent) json["calendarEvent"] = meetingJson(*memo.calendarEvent);
    if (memo.request) {
        // The nested object is built separately so that chatPath and route can be left out when
        // absent, while the state is always written.
        Json request = Json::object();
        request["state"] = requestStateNames.name(memo.request->state);
        put(request, "chatPath", memo.request->chatPath);
        if (memo.request->route) request["route"] = requestRouteNames.name(*memo.request->route);
        json["request"] = std::move(request);
    }
    put(json, "noteFolder", memo.noteFolder);
    return json;
}

}  // namespace

std::string encodeVoiceMemo(const VoiceMemo& memo) {
    // containsNonFinite() would catch this as well, but only as unwritableText; testing it first
    // gives the caller the specific error code.
    if (memo.duration && !std::isfinite(*memo.duration)) {
        throw VoiceMemoCodingError(VoiceMemoCodingErrorCode::nonFiniteDuration,
                                   "The recording’s duration is not a number and cannot be saved.");
    }
    // The same rule that decodeVoiceMemo() applies, so a record is not written that would be
    // refused when read again.
    if (!memo.namesOnlyFilesInItsFolder()) {
        throw VoiceMemoCodingError(VoiceMemoCodingErrorCode::unsafeFileName,
                                   "The recording names a file outside its folder.");
    }
    // Everything that fails in here ends as unwritableText: the two checks on the tree, and dump()
    // itself, which throws when a string is not valid UTF-8.
    try {
        Json json = memoJson(memo);
        if (containsNonFinite(json)) throw std::invalid_argument("not finite");
        if (containsNull(json)) throw std::invalid_argument("null");
        return json.dump(2) + "\n";
    } catch (const std::exception&) {
        throw VoiceMemoCodingError(VoiceMemoCodingErrorCode::unwritableText, "The recording could not be saved.");
    }
}

std::optional<VoiceMemo> decodeVoiceMemo(std::string_view recordJSON) {
    try {
        const Json json = platform::parseJson(recordJSON, {largestRecordBytes, deepestRecordNesting});
        VoiceMemo memo = readMemo(json);
        // A record can be well formed and still name something like "../x.wav". Refusing it here
        // means that the names in a decoded memo can be joined to its folder, as VoiceMemoSession
        // does.
        if (!memo.namesOnlyFilesInItsFolder()) return std::nullopt;
        return memo;
    } catch (const Unreadable&) {
        // Unreadable does not derive from std::exception, so without a handler of its own it would
        // pass through to the caller.
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads three fields and leaves the rest of the memo at its defaults, so the result must not be
// encoded as if it were the full record. In return it still answers when some other field would
// make decodeVoiceMemo() refuse the record.
std::optional<VoiceMemo> VoiceMemo::readingStatus(std::string_view recordJSON) {
    try {
        const Json record = platform::parseJson(recordJSON, {largestRecordBytes, deepestRecordNesting});
        // at() throws when the member is missing or the record is not an object, and get() when
        // the value is not a string; the handler below turns both into none.
        const auto status = statusFromRawValue(record.at("status").get<std::string>());
        if (!status) return std::nullopt;
        VoiceMemo memo;
        memo.status = *status;
        if (const auto notePath = record.find("notePath"); notePath != record.end() && !notePath->is_null()) {
            memo.notePath = notePath->get<std::string>();
        }
        if (const auto origin = record.find("origin"); origin != record.end() && !origin->is_null()) {
            memo.origin = originFromRawValue(origin->get<std::string>());
            // Origin is optional, but an unknown name must not pass for an absent one, so it
            // refuses the record.
            if (!memo.origin) return std::nullopt;
        }
        return memo;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fills in just the two fields that effectiveKind() looks at and lets it decide, so the rule for
// records without a stored kind exists in one place.
std::optional<VoiceMemo::Kind> VoiceMemo::readingEffectiveKind(std::string_view recordJSON) {
    try {
        const Json record = platform::parseJson(recordJSON, {largestRecordBytes, deepestRecordNesting});
        VoiceMemo memo;
        // Without this test an array would appear to have neither field and be reported as a voice
        // memo.
        objectValue(record);
        memo.kind = optional<Kind>(record, "kind", [](const Json& kind) { return raw<Kind>(kind, kindNames); });
        memo.audioTracks = optional<std::vector<AudioTrack>>(record, "audioTracks", [](const Json& tracks) {
            return list<AudioTrack>(tracks, [](const Json& track) {
                AudioTrack read;
                // Of each track only the source matters here, so a track without a path still
                // counts, although readTrack() would refuse it.
                read.source = raw<AudioTrack::Source>(required(objectValue(track), "source"), sourceNames);
                return read;
            });
        });
        return memo.effectiveKind();
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// A vault-relative path that stays inside the vault when joined to it.
bool staysInside(std::string_view relative) {
    // An absolute path has to be refused because joining it with "/" would discard the vault root
    // altogether.
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return false;
    // Whole components are compared, so "notes/a..b.md" passes. "a/../b.md" is refused even though
    // it would end up inside.
    for (const auto& component : std::filesystem::path(relative)) {
        if (component == "..") return false;
    }
    return true;
}

}  // namespace

VoiceMemoSession::VoiceMemoSession(std::filesystem::path directory, VoiceMemo record,
                                   const std::optional<std::filesystem::path>& vaultRoot)
    : directoryURL(std::move(directory)), memo(std::move(record)) {
    // The record has been moved into memo by now, so the body must read memo and not the
    // parameter.
    metadataURL = directoryURL / MemoFile::metadata;
    audioURL = directoryURL / memo.audioPath;
    // A default that holds when no system track is listed; otherwise the first such track replaces
    // it, by its path and not its derivedPath.
    systemAudioURL = directoryURL / VoiceMemo::AudioFile::system;
    if (memo.audioTracks) {
        for (const auto& track : *memo.audioTracks) {
            if (track.source == VoiceMemo::AudioTrack::Source::system) {
                systemAudioURL = directoryURL / track.path;
                break;
            }
        }
    }
    markdownURL = directoryURL / memo.markdownPath;
    // noteURL is assigned only for a note path that passes the check; a memo without a note, or
    // with a refused path, leaves it untouched.
    if (memo.notePath && staysInside(*memo.notePath)) {
        // Without a given root, the vault is taken to lie two levels above the recording's folder:
        // "/v/Recordings/r1" gives "/v". A trailing slash on the directory would use up one of the
        // two steps and give "/v/Recordings".
        const std::filesystem::path root = vaultRoot ? *vaultRoot : directoryURL.parent_path().parent_path();
        noteURL = root / *memo.notePath;
    }
}

std::string VoiceMemoSession::title() const { return NoteFileName::defaultTitle(memo); }

std::pair<Date, Date> VoiceMemoSession::recordedInterval() const {
    // The interval lasts at least a minute: a recording of 12.5 seconds, or one without a
    // duration, gives 60 seconds from createdAt, and one of 300 seconds keeps its 300.
    const double length = std::max(memo.duration.value_or(0.0), 60.0);
    return {memo.createdAt, memo.createdAt.addingSeconds(length)};
}

}  // namespace tovu
