/*
 * Turns a shared capture into a note's title and Markdown body, and converts it to and from JSON.
 * Both writers go through captureObject and differ only in whether the shared text is stored
 * inline or replaced by the name of a file holding it. When reading, from_json restores the
 * capture without that file's text, and sharedTextFileOf gives the name so that the caller can
 * fetch it. The conversions throw on malformed input, whereas readSharedJsonFile turns failures
 * into an empty result.
 */
#include "TovuShareCapture/Capture/SharedCapture.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <cmath>

namespace tovu {
namespace {

using platform::CharacterClass;
using platform::trimming;

bool isBlank(std::string_view text) { return trimming(text, CharacterClass::whitespaceAndNewlines).empty(); }

std::string_view trimmedNewlines(std::string_view text) { return trimming(text, CharacterClass::newlines); }

// Uses nlohmann's own exception type, so a caller handles a broken rule here and a wrong type
// found by the library in the same way.
[[noreturn]] void fail(const nlohmann::json& json, const std::string& description) {
    throw nlohmann::json::type_error::create(302, description, &json);
}

// Throws when the key is missing and also when its value is null or no string; nothing is filled
// in.
std::string requiredString(const nlohmann::json& json, const char* key) { return json.at(key).get<std::string>(); }

// A key that is missing or null reads as absent.
const nlohmann::json* present(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    // The pointer leads into the given JSON, so it is valid only as long as that value lives
    // unchanged.
    return found == json.end() || found->is_null() ? nullptr : &*found;
}

}  // namespace

// from_json accepts exactly these two words, so a change here has to be made there too.
std::string_view stateText(SharedCapture::State state) {
    return state == SharedCapture::State::ready ? "ready" : "capturing";
}

// An address or card counts as soon as it is set, while the two texts count only if they hold more
// than whitespace. A title alone leaves the capture empty.
bool SharedCapture::isEmpty() const {
    return files.empty() && !sourceURL && !card && (!sharedText || isBlank(*sharedText)) && isBlank(typedText);
}

// Lengths are counted in graphemes, so a cut never splits an accented letter or an emoji. A line
// of up to 60 is returned whole, and a longer one is cut at the last space within its first 60.
std::optional<std::string> SharedCapture::firstLine(std::string_view text) {
    constexpr std::size_t limit = 60;
    constexpr std::size_t shortest = 20;
    for (const auto piece : platform::nonEmptyLines(text)) {
        const auto line = trimming(piece, CharacterClass::whitespace);
        if (line.empty()) continue;
        if (platform::graphemeCount(line) <= limit) return std::string(line);
        const auto cut = platform::graphemePrefix(line, limit);
        const auto space = cut.rfind(' ');
        // The cut at a space is taken only if more than 20 graphemes remain. With the last space
        // after 55 the result has 55; with it after 20, as before a very long word, the line is
        // cut at 60 instead.
        if (space != std::string_view::npos && platform::graphemeCount(cut.substr(0, space)) > shortest) {
            return std::string(cut.substr(0, space));
        }
        return std::string(cut);
    }
    return std::nullopt;
}

// Tries the given title, then the first typed line, then a name made from the creation time. A
// cleaned name equal to NoteFileName::fallback counts as no title, so the next source gets its
// turn.
std::string SharedCapture::noteTitle() const {
    if (auto cleaned = NoteFileName::sanitize(title); cleaned != NoteFileName::fallback) return cleaned;
    // When an address was shared, the typed text is not used for the title and the timestamp name
    // comes next.
    if (!sourceURL) {
        if (const auto line = firstLine(typedText)) {
            if (auto cleaned = NoteFileName::sanitize(*line); cleaned != NoteFileName::fallback) return cleaned;
        }
    }
    return "Shared " + NoteFileName::defaultTitleTimestamp(createdAt);
}

// The parts come in a fixed order with a blank line between them: card or address, embeddings one
// per line, shared text as a quote, typed remark. Card "C", embedding "E", shared text "a" and
// remark "hi" give "C\n\nE\n\n> a\n\nhi\n".
std::string SharedCapture::noteBody(const std::vector<std::string>& embedding) const {
    // Made in one string, part after part: a shared book costs the note text and no more.
    std::string body;
    bool anyPart = false;
    // The gap depends on the body and not on anyPart: a card made only of newlines counts as a
    // part but adds nothing, and the next part must not then begin with a blank line.
    const auto part = [&] {
        if (!body.empty()) body.append("\n\n");
        anyPart = true;
    };
    // A card takes the place of the bare address; the address is written only when there is no
    // card text. Line breaks at the card's ends are dropped because part() adds its own.
    if (card && !card->empty()) {
        part();
        body.append(trimmedNewlines(*card));
    } else if (sourceURL && !sourceURL->empty()) {
        part();
        body.append(*sourceURL);
    }
    if (!embedding.empty()) {
        part();
        for (std::size_t index = 0; index < embedding.size(); ++index) {
            if (index > 0) body.push_back('\n');
            body.append(embedding[index]);
        }
    }
    const auto remark = trimming(typedText, CharacterClass::whitespaceAndNewlines);
    if (sharedText) {
        const auto trimmed = trimming(*sharedText, CharacterClass::whitespaceAndNewlines);
        if (!trimmed.empty()) {
            part();
            // Each quoted line gains two bytes, "> ". A sixteenth extra covers lines of 32 bytes
            // on average: 3200 bytes in 100 lines need 200 more, which is 3200 / 16. Shorter lines
            // merely make the string grow again. The 8 leaves room for the gap before the remark
            // and the final line break.
            body.reserve(body.size() + trimmed.size() + trimmed.size() / 16 + remark.size() + 8);
            std::size_t start = 0;
            while (true) {
                const auto end = trimmed.find('\n', start);
                auto line = trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
                // A carriage return of a CR LF line end is no part of the quoted line.
                if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
                // start is 0 only for the first line, so the break goes between lines and not
                // before the quote.
                if (start > 0) body.push_back('\n');
                body.push_back('>');
                // An empty line gets a bare ">", which keeps the paragraphs around it in one
                // Markdown quote. The carriage return is removed before this test, so an empty CR
                // LF line is treated the same.
                if (!line.empty()) {
                    body.push_back(' ');
                    body.append(line);
                }
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        }
    }
    if (!remark.empty()) {
        part();
        body.append(remark);
    }
    // With no part the result stays empty, without even a line break; otherwise the note ends in
    // one added here.
    if (!anyPart) return {};
    body.push_back('\n');
    return body;
}

void to_json(nlohmann::json& json, const SharedCaptureFile& file) {
    json = {{"stagedName", file.stagedName}, {"preferredName", file.preferredName}};
    if (file.vaultPath) json["vaultPath"] = *file.vaultPath;
}

void from_json(const nlohmann::json& json, SharedCaptureFile& file) {
    file.stagedName = requiredString(json, "stagedName");
    file.preferredName = requiredString(json, "preferredName");
    const auto* vaultPath = present(json, "vaultPath");
    // Assigned in both cases, so a path left in a reused object does not survive when the key is
    // absent.
    file.vaultPath = vaultPath ? std::optional<std::string>(vaultPath->get<std::string>()) : std::nullopt;
}

void to_json(nlohmann::json& json, const SharedCaptureDestination& destination) {
    if (destination.kind() == SharedCaptureDestination::Kind::newNote) {
        json = {{"newNote", {{"folder", destination.payload()}}}};
    } else {
        json = {{"existingNote", {{"path", destination.payload()}}}};
    }
}

// Reads an object with one of two keys, such as {"newNote": {"folder": "Trips"}}, and throws on
// any other shape.
SharedCaptureDestination destinationFromJson(const nlohmann::json& json) {
    if (!json.is_object()) fail(json, "expected a destination object");
    const bool isNew = json.contains("newNote");
    const bool isExisting = json.contains("existingNote");
    // The two flags are equal when both keys are present or both are missing, so one comparison
    // rejects either case. Other keys are ignored.
    if (isNew == isExisting) fail(json, "Invalid number of keys found, expected one.");
    if (isNew) return SharedCaptureDestination::newNote(requiredString(json.at("newNote"), "folder"));
    return SharedCaptureDestination::existingNote(requiredString(json.at("existingNote"), "path"));
}

namespace {

// Optional values that are not set leave their key out, while the files and the destination are
// written each time. from_json reads a missing key as unset, so the two agree.
nlohmann::json captureObject(const SharedCapture& capture, std::optional<std::string_view> sharedTextFile) {
    // Refused before anything is built: nlohmann does not destroy a value whose conversion threw.
    if (capture.audioDuration && !std::isfinite(*capture.audioDuration)) {
        // nlohmann writes NaN and infinity as null, which from_json would read as no duration at
        // all, so the value would be lost without notice.
        throw nlohmann::json::type_error::create(302, "a voice note's duration must be a finite number", nullptr);
    }
    nlohmann::json object = nlohmann::json::object();
    object["id"] = capture.id.uuidString();
    object["createdAt"] = platform::iso8601String(capture.createdAt);
    object["state"] = std::string(stateText(capture.state));
    if (capture.sourceURL) object["sourceURL"] = *capture.sourceURL;
    if (capture.card) object["card"] = *capture.card;
    // A given file name takes precedence and the text itself is left out, so the caller has to
    // store the text under that name.
    if (sharedTextFile) {
        object["sharedTextFile"] = std::string(*sharedTextFile);
    } else if (capture.sharedText) {
        object["sharedText"] = *capture.sharedText;
    }
    object["typedText"] = capture.typedText;
    object["title"] = capture.title;
    if (capture.notePath) object["notePath"] = *capture.notePath;
    if (capture.audioDuration) object["audioDuration"] = *capture.audioDuration;
    object["files"] = capture.files;
    object["destination"] = capture.destination;
    if (capture.vaultID) object["vaultID"] = capture.vaultID->uuidString();
    return object;
}

}  // namespace

void to_json(nlohmann::json& json, const SharedCapture& capture) { json = captureObject(capture, std::nullopt); }

nlohmann::json jsonWithSharedTextIn(const SharedCapture& capture, std::string_view sharedTextFile) {
    return captureObject(capture, sharedTextFile);
}

// Returns nothing for JSON that is no object or has no such name, but throws if the name is not a
// string.
std::optional<std::string> sharedTextFileOf(const nlohmann::json& json) {
    const auto* name = json.is_object() ? present(json, "sharedTextFile") : nullptr;
    if (!name) return std::nullopt;
    return name->get<std::string>();
}

void from_json(const nlohmann::json& json, SharedCapture& capture) {
    if (!json.is_object()) fail(json, "expected a capture object");
    // Starts from a fresh capture, so absent optional keys end up with defaults and not with what
    // the object held before. A later throw leaves it partly filled, and the caller should then
    // drop it.
    capture = SharedCapture();
    capture.id = json.at("id").get<platform::Uuid>();
    const auto createdAt = platform::parseIso8601(requiredString(json, "createdAt"));
    if (!createdAt) fail(json, "createdAt is no ISO 8601 date");
    capture.createdAt = *createdAt;
    const auto state = requiredString(json, "state");
    if (state == "capturing") {
        capture.state = SharedCapture::State::capturing;
    } else if (state == "ready") {
        capture.state = SharedCapture::State::ready;
    } else {
        fail(json, "unknown capture state");
    }
    // Only a missing or null key reads as unset; a value of another type still throws.
    const auto optionalText = [&](const char* key) -> std::optional<std::string> {
        const auto* value = present(json, key);
        return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
    };
    capture.sourceURL = optionalText("sourceURL");
    capture.card = optionalText("card");
    // Stays unset for a capture written by jsonWithSharedTextIn, whose JSON carries a file name
    // instead.
    capture.sharedText = optionalText("sharedText");
    capture.typedText = requiredString(json, "typedText");
    capture.title = requiredString(json, "title");
    capture.notePath = optionalText("notePath");
    if (const auto* duration = present(json, "audioDuration")) {
        // Whole numbers pass as well, so 12 is read as 12.0.
        if (!duration->is_number()) fail(json, "audioDuration is no number");
        capture.audioDuration = duration->get<double>();
    }
    if (const auto* files = present(json, "files")) capture.files = files->get<std::vector<SharedCaptureFile>>();
    if (const auto* destination = present(json, "destination")) capture.destination = destinationFromJson(*destination);
    if (const auto* vaultID = present(json, "vaultID")) capture.vaultID = vaultID->get<platform::Uuid>();
}

// A missing, oversized or malformed file all give the same empty result, so the caller cannot tell
// them apart.
std::optional<nlohmann::json> readSharedJsonFile(const std::filesystem::path& path) {
    try {
        const auto info = platform::itemInfo(path, platform::SymbolicLinks::follow);
        // Checked before reading, so an oversized file is not loaded and a pipe, which could block
        // the read, is not opened. Links are followed, so the target is what gets judged. A file
        // of exactly the limit is accepted.
        if (info.kind != platform::ItemKind::regularFile || info.size > sharedFileReadLimit) return std::nullopt;
        const std::string text = platform::readFile(path);
        // Checked again because the file may have grown between the size query and the read.
        if (text.size() > sharedFileReadLimit) return std::nullopt;
        return platform::parseJson(text, {sharedFileReadLimit, 64});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tovu
