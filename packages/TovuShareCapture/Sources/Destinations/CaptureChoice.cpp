/*
 * Keeps the pick of where a capture's note goes between uses of a capture window, and searches the
 * folders and notes offered there. The pick travels as JSON text: saving encodes it into the app
 * group's defaults, and loading decodes it or yields none. A loaded choice is only what was once
 * picked, so `resolved` must fit it to the vault's present folders and notes before `destination`
 * turns it into a place to write. The search half folds query and names to the same case- and
 * accent-blind form, then ranks names by where the query occurs in them.
 */
#include "TovuShareCapture/Destinations/CaptureChoice.h"

#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tovu {
namespace {

// Raises the same nlohmann error class that `get` raises for a wrong type, so a caller handles a
// badly shaped choice and a badly typed one alike.
[[noreturn]] void throwTypeError(const nlohmann::json& json, const std::string& description) {
    throw nlohmann::json::type_error::create(302, description, &json);
}

// An unknown word throws instead of falling back to a mode, so `load` drops the whole stored
// choice and its folder or note is not applied under a mode nobody picked.
CaptureMode modeFromText(const nlohmann::json& json) {
    const auto text = json.get<std::string>();
    if (text == "newNote") return CaptureMode::newNote;
    if (text == "folder") return CaptureMode::folder;
    if (text == "note") return CaptureMode::note;
    throwTypeError(json, "unknown capture mode");
}

// --- Case- and accent-blind search keys ---

void appendUTF8(std::string& out, UChar32 scalar) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    // U8_APPEND sets `error` instead of writing when the scalar has no UTF-8 form, such as a
    // surrogate; nothing is appended then.
    U8_APPEND(buffer, length, 4, scalar, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decomposes the character, drops its non-spacing marks and case-folds what is left. U+00C9 (É)
// becomes E and U+0301; the mark goes and "e" is appended. A combining mark by itself appends
// nothing, so the folded text can be shorter than its source.
void foldScalar(UChar32 scalar, std::string& out) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar >= 'A' && scalar <= 'Z' ? scalar + 32 : scalar));
        return;
    }
    // Looked up once and owned by ICU, so it must not be closed. If ICU cannot supply it,
    // characters beyond ASCII are still case-folded but keep their accents.
    static const UNormalizer2* const nfd = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* instance = unorm2_getNFDInstance(&status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UChar decomposition[32];
    const std::int32_t length = nfd ? unorm2_getDecomposition(nfd, scalar, decomposition, 32, &status) : -1;
    const auto emit = [&](UChar32 part) {
        if (u_charType(part) == U_NON_SPACING_MARK) return;
        appendUTF8(out, u_foldCase(part, U_FOLD_CASE_DEFAULT));
    };
    // A negative length is the normal answer for a character that has no decomposition; it then
    // stands for itself.
    if (length <= 0 || U_FAILURE(status)) {
        emit(scalar);
        return;
    }
    // The decomposition is UTF-16, where a character beyond U+FFFF takes two units, so U16_NEXT
    // moves the index instead of a plain increment.
    for (std::int32_t index = 0; index < length;) {
        UChar32 part = 0;
        U16_NEXT(decomposition, index, length, part);
        emit(part);
    }
}

// Has to fold exactly as `foldKey` does, or a name would not be found by its own spelling.
// Malformed bytes are left out here too.
std::string foldedQuery(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return out;
    }
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar >= 0) foldScalar(scalar, out);
    }
    return out;
}

// The folded forms of the two-byte UTF-8 characters (U+0080 to U+07FF: the accented Latin letters,
// Greek, Cyrillic, Hebrew, Arabic), worked out once, so that a search over thousands of keys asks
// ICU nothing for them.
const std::array<std::string, 0x800>& twoByteFolds() {
    // The heap-held pointer is deliberately not destroyed, so the table stays usable while other
    // statics are torn down at exit. The index is the scalar itself; the first 0x80 entries stay
    // empty because `foldKey` lower-cases ASCII on its own.
    static const auto& table = *new auto([] {
        auto folds = std::make_unique<std::array<std::string, 0x800>>();
        for (UChar32 scalar = 0x80; scalar < 0x800; ++scalar)
            foldScalar(scalar, (*folds)[static_cast<std::size_t>(scalar)]);
        return folds;
    }());
    return *table;
}

// Appends the folded form of each character of `key` to `out`, calling `each(start)` with the
// character's offset in `key` after its part is appended; malformed bytes are left out.
template <typename Each>
void foldKey(std::string_view key, std::string& out, Each each) {
    const auto& folds = twoByteFolds();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
    const auto length = static_cast<std::int32_t>(key.size());
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar < 0) continue;
        if (scalar < 0x80) {
            out.push_back(static_cast<char>(scalar >= 'A' && scalar <= 'Z' ? scalar + 32 : scalar));
        } else if (scalar < 0x800) {
            out += folds[static_cast<std::size_t>(scalar)];
        } else {
            foldScalar(scalar, out);
        }
        // A false from `each` ends the walk early, which `originOf` uses to fold no further than
        // the character it seeks.
        if (!each(static_cast<std::size_t>(start))) return;
    }
}

// The offset in `key` of the character whose folded form holds byte `foldedIndex` of the folded key.
std::size_t originOf(std::string_view key, std::size_t foldedIndex, std::string& scratch) {
    // Folds the key again until the output reaches past `foldedIndex`. For "Éclair" and index 1:
    // after É, two bytes long, the output is "e" with size 1, so the walk goes on; after "c" it is
    // 2, and the answer is offset 2.
    scratch.clear();
    std::size_t origin = 0;
    foldKey(key, scratch, [&](std::size_t start) {
        origin = start;
        return scratch.size() <= foldedIndex;
    });
    return origin;
}

// Where the query occurs in a name: nowhere, at its very beginning, right after a separator, or
// elsewhere inside.
enum class MatchKind { none, start, wordStart, inner };

// Works on the original key, since `characterStart` is an offset there and not in the folded text.
// It must be the start of a character. Malformed bytes before it count as no separator.
bool isWordSeparator(std::string_view key, std::size_t characterStart) {
    // The character just before: step back over combining marks to its base.
    std::int32_t index = static_cast<std::int32_t>(characterStart);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
    while (index > 0) {
        UChar32 scalar = 0;
        U8_PREV(bytes, 0, index, scalar);
        if (scalar < 0) return false;
        if (u_charType(scalar) == U_NON_SPACING_MARK || u_charType(scalar) == U_ENCLOSING_MARK) continue;
        return scalar == ' ' || scalar == '-' || scalar == '_' || scalar == '.';
    }
    return false;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Where the folded query first occurs in an ASCII key, whose folding is lower-casing byte for byte,
// compared in place.
std::size_t findInASCII(std::string_view key, std::string_view query) {
    // A query made only of combining marks folds to nothing and so counts as found at the start.
    if (query.empty()) return 0;
    if (query.size() > key.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + query.size() <= key.size(); ++at) {
        // The query arrives folded, so only the key's byte is lower-cased here.
        if (asciiLower(key[at]) != query[0]) continue;
        std::size_t matched = 1;
        while (matched < query.size() && asciiLower(key[at + matched]) == query[matched]) ++matched;
        if (matched == query.size()) return at;
    }
    return std::string_view::npos;
}

// `scratch` carries a folding buffer from one key to the next. The start of the matching
// character is only worked out for keys that match.
MatchKind match(std::string_view key, std::string_view query, std::string& scratch) {
    // Only the key has to be ASCII. A typed "Café" has been folded to "cafe" and is found in "CAFE
    // list" at 0, while a query that keeps a non-ASCII byte cannot match.
    if (isASCII(key)) {
        const auto found = findInASCII(key, query);
        if (found == std::string_view::npos) return MatchKind::none;
        if (found == 0) return MatchKind::start;
        const char before = key[found - 1];
        return before == ' ' || before == '-' || before == '_' || before == '.' ? MatchKind::wordStart
                                                                                : MatchKind::inner;
    }
    scratch.clear();
    foldKey(key, scratch, [](std::size_t) { return true; });
    const auto found = scratch.find(query);
    if (found == std::string::npos) return MatchKind::none;
    // `originOf` overwrites `scratch`, which is fine because only the offset `found` is still
    // needed. The offset must be mapped back, as dropped marks and shorter forms shift the folded
    // text against the key.
    const auto start = originOf(key, found, scratch);
    if (start == 0) return MatchKind::start;
    return isWordSeparator(key, start) ? MatchKind::wordStart : MatchKind::inner;
}

// Collects matches in three groups in one pass, keeping the list's order within each, then joins
// them up to `limit`. For "plan" with limit 2, the list "Meal plan", "Airplane", "Plans" gives
// "Plans" (start), then "Meal plan" (after a space); "Airplane" (inner) no longer fits.
template <typename Entry, typename Key>
std::vector<Entry> ranked(const std::vector<Entry>& list, std::string_view trimmedQuery, std::size_t limit, Key key) {
    const auto query = foldedQuery(trimmedQuery);
    std::vector<Entry> starts, wordStarts, inner;
    std::string scratch;
    for (const auto& entry : list) {
        const auto kind = match(key(entry), query, scratch);
        if (kind == MatchKind::start) {
            starts.push_back(entry);
            // Enough names beginning with the query fill the result by themselves, so later
            // entries cannot change it. The other groups may not end the pass, because a better
            // match can still follow.
            if (starts.size() >= limit) break;
        } else if (kind == MatchKind::wordStart) {
            if (wordStarts.size() < limit) wordStarts.push_back(entry);
        } else if (kind == MatchKind::inner) {
            if (inner.size() < limit) inner.push_back(entry);
        }
    }
    std::vector<Entry> result;
    for (auto* group : {&starts, &wordStarts, &inner}) {
        for (auto& entry : *group) {
            if (result.size() >= limit) break;
            result.push_back(std::move(entry));
        }
    }
    return result;
}

// The text after the last slash, or the whole path without one. The view points into `path`, which
// must outlive it.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "Work/Plans/A.md" gives "Work/Plans"; a note at the vault root gives an empty view, which the
// folder suggestions skip.
std::string_view parentFolder(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

// These words are stored, and `modeFromText` accepts no others: changing one makes choices already
// saved unreadable.
std::string_view modeText(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::newNote:
            return "newNote";
        case CaptureMode::folder:
            return "folder";
        case CaptureMode::note:
            return "note";
    }
    return "newNote";
}

CaptureChoice CaptureChoice::resolved(const std::optional<SharedCaptureDestinations>& against,
                                      bool offersTodaysNote) const {
    // With no list to check against, no folder or note can be confirmed, so only the vault is
    // carried over.
    if (!against) {
        CaptureChoice fallback;
        fallback.vaultID = vaultID;
        return fallback;
    }
    CaptureChoice choice = *this;
    // A path means something only within its vault: a folder of the same name in another vault is
    // a different folder. Today's note is not tied to a path, so it survives the change.
    if (choice.vaultID != against->vaultID) {
        choice.folder.reset();
        if (choice.note && !choice.note->isTodaysNote()) choice.note.reset();
        choice.vaultID = against->vaultID;
    }
    if (choice.folder && !against->containsFolder(*choice.folder)) choice.folder.reset();
    if (choice.note) {
        const bool kept =
            choice.note->isTodaysNote() ? offersTodaysNote : against->containsNote(*choice.note->pathValue());
        if (!kept) choice.note.reset();
    }
    // Comes last, once missing targets have been dropped. Mode `folder` with "Work" deleted would
    // otherwise leave `destination` with nothing to return; it becomes a new note at the vault
    // root. A folder or note that still exists is kept even when the mode does not use it.
    if ((choice.mode == CaptureMode::folder && !choice.folder) || (choice.mode == CaptureMode::note && !choice.note)) {
        choice.mode = CaptureMode::newNote;
    }
    return choice;
}

// Does not check that the folder or note exists. After `resolved`, the case left without an answer
// is today's note when the caller has no path for it.
std::optional<SharedCaptureDestination> CaptureChoice::destination(
    const std::optional<std::string>& todaysNotePath) const {
    switch (mode) {
        case CaptureMode::newNote:
            return SharedCaptureDestination::vaultRoot();
        case CaptureMode::folder:
            if (!folder) return std::nullopt;
            return SharedCaptureDestination::newNote(*folder);
        case CaptureMode::note:
            if (!note) return std::nullopt;
            if (!note->isTodaysNote()) return SharedCaptureDestination::existingNote(*note->pathValue());
            if (!todaysNotePath) return std::nullopt;
            return SharedCaptureDestination::existingNote(*todaysNotePath);
    }
    return std::nullopt;
}

std::string encodeCaptureChoice(const CaptureChoice& choice) {
    // The ordered form writes keys as they are added, not sorted. Absent fields are left out, so a
    // plain folder choice reads {"mode":"folder","folder":"Work"}.
    nlohmann::ordered_json json;
    json["mode"] = std::string(modeText(choice.mode));
    if (choice.folder) json["folder"] = *choice.folder;
    if (choice.note) {
        if (choice.note->isTodaysNote()) {
            json["note"] = {{"todaysNote", nlohmann::ordered_json::object()}};
        } else {
            // Gives {"path":{"_0":"Work/A.md"}}, and today's note gives {"todaysNote":{}};
            // `decodeCaptureChoice` expects exactly these shapes.
            json["note"] = {{"path", {{"_0", *choice.note->pathValue()}}}};
        }
    }
    if (choice.vaultID) json["vaultID"] = choice.vaultID->uuidString();
    return json.dump();
}

CaptureChoice decodeCaptureChoice(std::string_view text) {
    const auto json = platform::parseJson(text, {1024 * 1024, 32});
    if (!json.is_object()) throwTypeError(json, "expected a choice object");
    CaptureChoice choice;
    // The mode is the one required field, and `at` throws without it. For the others, null means
    // the same as absent.
    choice.mode = modeFromText(json.at("mode"));
    if (const auto found = json.find("folder"); found != json.end() && !found->is_null()) {
        choice.folder = found->get<std::string>();
    }
    if (const auto found = json.find("note"); found != json.end() && !found->is_null()) {
        const auto& note = *found;
        if (!note.is_object()) throwTypeError(note, "expected a note object");
        const bool today = note.contains("todaysNote");
        const bool path = note.contains("path");
        // Equal when both keys are there or neither is: either way the target is ambiguous or
        // unknown. Other keys are ignored.
        if (today == path) throwTypeError(note, "Invalid number of keys found, expected one.");
        if (today) {
            if (!note.at("todaysNote").is_object()) throwTypeError(note, "expected an object");
            choice.note = CaptureNoteTarget::todaysNote();
        } else {
            choice.note = CaptureNoteTarget::path(note.at("path").at("_0").get<std::string>());
        }
    }
    if (const auto found = json.find("vaultID"); found != json.end() && !found->is_null()) {
        choice.vaultID = found->get<platform::Uuid>();
    }
    return choice;
}

std::optional<CaptureChoiceMemory> CaptureChoiceMemory::open(std::string_view key,
                                                             const std::optional<std::string>& appGroup) {
    if (!appGroup) return std::nullopt;
    std::shared_ptr<platform::UserDefaults> suite = platform::UserDefaults::suite(*appGroup);
    if (!suite) return std::nullopt;
    return CaptureChoiceMemory(std::move(suite), std::string(key));
}

std::optional<CaptureChoiceMemory> CaptureChoiceMemory::shareSheet() {
    return open(shareSheetKey, SharedCaptureInbox::appGroup());
}

std::optional<CaptureChoiceMemory> CaptureChoiceMemory::quickCapture() {
    return open(quickCaptureKey, SharedCaptureInbox::appGroup());
}

// Anything unreadable counts as no remembered choice, so damaged data cannot stop a capture. The
// result has not been compared with the vault; that is left to `resolved`.
std::optional<CaptureChoice> CaptureChoiceMemory::load() const {
    try {
        const auto bytes = defaults_->data(key_);
        if (!bytes) return std::nullopt;
        return decodeCaptureChoice(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CaptureChoiceMemory::save(const CaptureChoice& choice) const {
    try {
        // Encoding comes before storing: when it throws, as nlohmann does for text that is not
        // UTF-8, the choice saved earlier stays.
        const auto text = encodeCaptureChoice(choice);
        defaults_->setData(key_, std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception&) {
        // Remembering is a convenience; the choice still applies to this capture.
    }
}

namespace CaptureSearch {

// With a query, ranks all folders and ignores `remembered`. Without one, suggests the remembered
// folder, then the folders of recent notes, then the rest. With "Work" remembered and recent notes
// "Home/A.md", "Work/B.md" and "C.md", the list starts "Work", "Home".
std::vector<std::string> folders(const SharedCaptureDestinations& in, std::string_view matching,
                                 const std::optional<std::string>& remembered, std::size_t limit) {
    const auto query = platform::trimming(matching, platform::CharacterClass::whitespaceAndNewlines);
    if (!query.empty()) {
        // Only the folder's own name is searched: "plans" finds "Work/Plans", while "work" does
        // not.
        return ranked(in.folders, query, limit, [](const std::string& folder) { return lastComponent(folder); });
    }
    std::vector<std::string> result;
    const auto add = [&](std::string_view folder) {
        // The remembered folder may be gone from the vault since it was saved, so each candidate
        // is checked against the present folders.
        if (result.size() >= limit || folder.empty() || !in.containsFolder(folder)) return;
        // Compared in NFC, so a name spelled with a composed é and one with e plus an accent count
        // as the same folder.
        if (std::any_of(result.begin(), result.end(),
                        [&](const std::string& taken) { return platform::nfcEqual(taken, folder); })) {
            return;
        }
        result.emplace_back(folder);
    };
    if (remembered) add(*remembered);
    for (const auto& note : in.recentNotes) add(parentFolder(note.path));
    for (const auto& folder : in.folders) add(folder);
    return result;
}

// Blank input lists the remembered note, then recent ones; unlike the folders, other notes appear
// only once something is typed. A query searches titles, not paths.
std::vector<SharedCaptureDestinations::Note> notes(const SharedCaptureDestinations& in, std::string_view matching,
                                                   const std::optional<std::string>& remembered, std::size_t limit) {
    const auto query = platform::trimming(matching, platform::CharacterClass::whitespaceAndNewlines);
    if (!query.empty()) {
        return ranked(in.allNotes(), query, limit,
                      [](const SharedCaptureDestinations::Note& note) { return std::string_view(note.title); });
    }
    std::vector<SharedCaptureDestinations::Note> result;
    if (remembered) {
        if (auto note = in.note(*remembered)) result.push_back(std::move(*note));
    }
    for (const auto& note : in.recentNotes) {
        if (result.size() >= limit) break;
        // The remembered note has its place at the top and is not repeated among the recent ones.
        if (remembered && platform::nfcEqual(note.path, *remembered)) continue;
        result.push_back(note);
    }
    return result;
}

}  // namespace CaptureSearch
}  // namespace tovu
