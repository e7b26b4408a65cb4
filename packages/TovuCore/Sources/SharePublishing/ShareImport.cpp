/*
 * Fetches a shared note, checks it and stores it in a vault, in two halves: add does the network
 * and decryption work in memory, write does the disk work. Control in add runs from the key to the
 * share info, then the manifest in object 0, then the pictures and the note, and each step bounds
 * what the next may request. In write the pictures come first, because the note's embeds are
 * rewritten to the names under which they were stored.
 */
#include "TovuCore/SharePublishing/ShareImport.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/SharePublishing/SharePackage.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace tovu {

namespace {

using Case = ShareImport::FailureCase;

const char* describe(Case failure) {
    switch (failure) {
        case Case::gone:
            return "This note is no longer shared.";
        case Case::expired:
            return "This shared note has expired.";
        case Case::notAllowed:
            return "The person who shared this note didn\u2019t allow adding it to Tovu.";
        case Case::unreadable:
            return "This link\u2019s key doesn\u2019t open the note. Ask for the whole link again.";
        case Case::tooLarge:
            return "This shared note is too large to add to Tovu.";
        case Case::tooManyFiles:
            return "This shared note has too many files to add to Tovu.";
    }
    // Reached only by a value outside the enumerators, which an enum class can still hold; every
    // named case returns above.
    return "";
}

// A malformed key, a failed decryption and a malformed manifest all end in this one failure.
ShareImport::Failure unreadable() { return ShareImport::Failure(Case::unreadable); }

// The object number is the one the file is fetched and opened under. It comes from the sharer and
// is used only after add has checked its range.
struct FileEntry {
    std::int64_t object = 0;
    std::string path;
    std::string type;
};

// The note member is a path that must equal the path of one entry in files. Permission starts as
// false, so a manifest silent about it does not allow adding.
struct Manifest {
    std::int64_t format = 0;
    std::string note;
    std::vector<FileEntry> files;
    bool allowAddToTovu = false;
};

// Missing members and wrong types make the JSON library throw from at and get; add turns those
// errors into unreadable, so they need no handling here.
Manifest decodedManifest(const std::string& bytes) {
    const nlohmann::json document = platform::parseJson(bytes, {ShareImport::maxNoteBytes, 32});
    Manifest manifest;
    // A number too large for an integer reads as a float, and converting that is undefined.
    if (!document.at("format").is_number_integer()) throw unreadable();
    manifest.format = document.at("format").get<std::int64_t>();
    manifest.note = document.at("note").get<std::string>();
    // Looping over a JSON object would visit its values, and over a single number the number
    // itself, so anything but an array is refused first.
    if (!document.at("files").is_array()) throw unreadable();
    for (const auto& entry : document.at("files")) {
        if (!entry.at("object").is_number_integer()) throw unreadable();
        manifest.files.push_back({entry.at("object").get<std::int64_t>(), entry.at("path").get<std::string>(),
                                  entry.at("type").get<std::string>()});
    }
    // An absent or null permission means no. Any other value that is not a boolean, such as the
    // text "yes", makes get throw and the manifest unreadable.
    const auto allow = document.find("allowAddToTovu");
    manifest.allowAddToTovu = allow != document.end() && !allow->is_null() && allow->get<bool>();
    return manifest;
}

// The picture type the bytes' signature shows, by extension; none for anything else.
std::optional<std::string_view> pictureExtension(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.starts_with("\xff\xd8\xff")) return "jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
    // RIFF is a container that other formats such as WAV use too, so the four bytes at offset 8
    // decide. The length test keeps substr within the data.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

// "a/b.png" gives "b.png", and a path without a slash comes back whole.
std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last extension goes: "photo.tar.gz" gives "photo.tar". A leading dot does not start an
// extension, so ".png" stays as it is.
std::string stem(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// The bytes of an existing regular file of that name in the attachments folder, read without
// following a link anywhere on the way; none when there is none.
std::optional<std::string> presentAttachment(const platform::BeneathRoot& root, const std::string& relative) {
    // An unreadable file counts as absent; the caller then hands the picture to the store instead
    // of reusing that file.
    try {
        return root.place(relative).readFile();
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// Adds the components one at a time, and one that cannot be appended makes the link unreadable.
platform::URL appending(const platform::URL& base, std::initializer_list<std::string_view> components) {
    platform::URL url = base;
    for (const auto component : components) {
        auto next = url.appendingPathComponent(component);
        if (!next) throw unreadable();
        url = std::move(*next);
    }
    return url;
}

}  // namespace

ShareImport::Failure::Failure(FailureCase failure) : CodedError(failure, describe(failure)) {}

ShareImport::ShareImport(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                         double requestDeadline)
    : session_(std::move(session)), baseURL_(std::move(baseURL)), requestDeadline_(requestDeadline) {}

ShareImport::Added ShareImport::add(const Link& link, NoteStore& notes,
                                    const platform::CancellationToken& cancellation) const {
    const auto keyBytes = platform::Base64URL::decode(link.key);
    // The exact length matters because the copy below fills a fixed array: a longer key would run
    // past its end. This happens before any request, so a malformed key causes no traffic.
    if (!keyBytes || keyBytes->size() != ShareSeal::Key().size()) throw unreadable();
    ShareSeal::Key key;
    std::copy(keyBytes->begin(), keyBytes->end(), key.begin());

    const auto share = appending(baseURL_, {"shares", link.id});

    // Every download goes through here with its own size cap. A 404 and a 410 get failures of
    // their own, which tells a withdrawn share from an expired one.
    const auto fetch = [&](const platform::URL& url, std::size_t cap) {
        platform::URLRequest request(url);
        request.timeoutInterval = 60;
        request.timeoutIntervalForResource = requestDeadline_;
        request.maximumResponseBytes = cap;
        // Lives outside the try block so that the handler covers only the session's call, not the
        // status checks after it.
        std::optional<std::pair<std::string, platform::HTTPURLResponse>> answer;
        try {
            answer.emplace(session_->data(request, cancellation));
        } catch (const platform::URLError& error) {
            // More than any answer of a share can be, inflated or not: said as such, not as a bad key.
            if (error.code() == platform::URLErrorCode::dataLengthExceedsMaximum) throw Failure(Case::tooLarge);
            throw;
        }
        const int status = answer->second.statusCode;
        if (status == 404) throw Failure(Case::gone);
        if (status == 410) throw Failure(Case::expired);
        if (status != 200) throw ShareError::server(status, "");
        return std::move(answer->first);
    };
    // The number selects the address and is also passed to the opening step, so both must agree.
    // The cast to unsigned needs a number that is not negative; callers pass 0 or one that passed
    // the range check.
    const auto object = [&](std::int64_t number, std::size_t cap) {
        const std::string sealed = fetch(appending(share, {"objects", std::to_string(number)}), cap);
        try {
            const auto opened =
                ShareSeal::open(std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()),
                                static_cast<std::uint64_t>(number), key);
            return std::string(opened.begin(), opened.end());
        } catch (const platform::CryptoKitError&) {
            throw unreadable();
        }
    };

    const nlohmann::json info = platform::parseJson(fetch(share, maxInfoBytes), {maxInfoBytes, 32});
    // The end iterator stands both for a missing member and for info that is no object, so one
    // comparison covers the two before count is dereferenced.
    const auto count = info.is_object() ? info.find("objects") : info.end();
    if (count == info.end() || !count->is_number_integer()) {
        const std::string came = !info.is_object()     ? std::string(platform::jsonKind(info))
                                 : count == info.end() ? "an object without \"objects\""
                                                       : "\"objects\" as " + std::string(platform::jsonKind(*count));
        throw platform::unexpectedJson("The share\u2019s info", "an object with a whole number \"objects\"", came);
    }
    const std::int64_t objects = count->get<std::int64_t>();

    Manifest manifest;
    // A Failure such as gone or tooLarge keeps its case, so its handler must stand before the
    // wider one, which turns JSON errors into unreadable.
    try {
        manifest = decodedManifest(object(0, maxNoteBytes));
    } catch (const Failure&) {
        throw;
    } catch (const std::exception&) {
        throw unreadable();
    }
    if (manifest.format != 1) throw unreadable();
    // The comparison is exact, and with duplicate paths the first entry wins.
    const auto noteEntry = std::find_if(manifest.files.begin(), manifest.files.end(),
                                        [&](const FileEntry& entry) { return entry.path == manifest.note; });
    if (noteEntry == manifest.files.end()) throw unreadable();
    for (const auto& entry : manifest.files) {
        // Object 0 is the manifest itself, so entries start at 1. With a count of 3 an entry may
        // name 1 or 2, while 0 and 3 are refused.
        if (entry.object < 1 || entry.object >= objects) throw unreadable();
    }
    // Checked before any picture or the note is requested, so a share that forbids adding costs
    // only the info and manifest requests.
    if (!manifest.allowAddToTovu) throw Failure(Case::notAllowed);

    // Holds pointers into manifest.files, which must not change from here on. An entry sharing the
    // note's object number is skipped even if it claims an image type, and files that are neither
    // note nor image are ignored.
    std::vector<const FileEntry*> pictureEntries;
    for (const auto& entry : manifest.files) {
        if (entry.object != noteEntry->object && entry.type.starts_with("image/")) pictureEntries.push_back(&entry);
    }
    // Counts entries before downloading: 20 go ahead, 21 are refused without fetching a picture.
    if (pictureEntries.size() > maxPictures) throw Failure(Case::tooManyFiles);
    std::vector<Picture> pictures;
    std::size_t total = 0;
    for (const FileEntry* entry : pictureEntries) {
        std::string bytes = object(entry->object, maxPictureBytes);
        // The per-picture cap applies to the sealed download, this sum to the opened bytes.
        // Pictures of 15 and 12 MiB make 27 MiB, so the second one ends the import and a third is
        // not fetched.
        total += bytes.size();
        if (total > maxPicturesBytes) throw Failure(Case::tooLarge);
        pictures.push_back({entry->path, std::move(bytes)});
    }
    const std::string note = object(noteEntry->object, maxNoteBytes);
    if (!platform::isWellFormedUTF8(note)) throw unreadable();

    // Uses the same signature test as write, so the count matches what write places, including
    // pictures already present. Three image entries of which one is an SVG give 2.
    std::size_t counted = 0;
    for (const auto& picture : pictures) counted += pictureExtension(picture.data) ? 1 : 0;
    return {write(note, manifest.note, pictures, notes), counted};
}

std::string ShareImport::write(const std::string& markdown, const std::string& notePath,
                               const std::vector<Picture>& pictures, NoteStore& notes) {
    const std::filesystem::path& root = notes.rootURL();
    const AttachmentStore store(root);
    const platform::BeneathRoot beneath(root);

    struct Placed {
        std::string path;   // as the manifest gives it
        std::string place;  // vault-relative
    };
    std::vector<Placed> placed;
    for (const auto& picture : pictures) {
        const auto extension = pictureExtension(picture.data);
        if (!extension) continue;
        // The extension comes from the bytes, not from the sharer's name: "images/cat.jpg" holding
        // PNG data becomes "cat.png".
        const std::string name =
            AttachmentStore::sanitizedName(stem(lastComponent(picture.path)) + "." + std::string(*extension));
        const std::string relative = store.folderName() + "/" + name;
        // Adding the same share again finds identical bytes and reuses the file. An absent file
        // yields no value, which equals no picture, so it is written.
        if (presentAttachment(beneath, relative) == picture.data) {
            placed.push_back({picture.path, relative});
            continue;
        }
        // Records the path the store returns rather than the requested name, because the embeds
        // must point at the file as stored.
        placed.push_back({picture.path, store.write(picture.data, name)});
    }

    // Filled only once placed is complete, since growing that vector would invalidate the
    // pointers. For "a/x.png" and "b/x.png" the first one keeps the bare name "x.png".
    std::map<std::string, const Placed*> byName;
    for (const auto& picture : placed) byName.emplace(platform::lowercasedASCII(lastComponent(picture.path)), &picture);

    // Answers the new target of an embed, or none to leave it alone. The full manifest path is
    // tried first; the bare name is a fallback only for targets without a folder, so "pics/x.png"
    // is not matched to an "x.png" from another folder. Case is ignored for ASCII letters.
    const auto resolve = [&](const std::string& target) -> std::optional<std::string> {
        const auto found = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) {
            return platform::lowercasedASCII(p.path) == platform::lowercasedASCII(target);
        });
        const Placed* picture = found != placed.end() ? &*found : nullptr;
        const bool hasFolder = target.find('/') != std::string::npos;
        if (!picture && !hasFolder) {
            const auto named = byName.find(platform::lowercasedASCII(target));
            if (named != byName.end()) picture = named->second;
        }
        if (!picture) return std::nullopt;
        if (hasFolder) {
            // A target that already leads to the placed file keeps its spelling; otherwise the
            // vault-relative place replaces it. Both paths are standardized because the same file
            // can be spelled in different ways.
            const auto existing = store.url(target);
            if (existing &&
                platform::standardizedPath(*existing) == platform::standardizedPath(root / picture->place)) {
                return std::nullopt;
            }
            return picture->place;
        }
        const std::string name = lastComponent(picture->place);
        // A bare name changes only if the stored name differs by more than case: "cat.jpg" stored
        // as "cat.png" is rewritten, "CAT.png" is not.
        if (platform::lowercasedASCII(name) == platform::lowercasedASCII(target)) return std::nullopt;
        return name;
    };

    std::string rewritten;
    std::size_t at = 0;
    while (true) {
        const auto end = markdown.find('\n', at);
        // On the last line end is npos, and the oversized length is clamped by substr to the rest
        // of the text. Line feeds are put back only where one was found, so "a\nb" gains none at
        // its end and "a\n" keeps its one.
        rewritten += SharePackage::rewritingEmbeds(std::string_view(markdown).substr(at, end - at), resolve);
        if (end == std::string::npos) break;
        rewritten += '\n';
        at = end + 1;
    }

    // The store names it by its free-name rule, passing over cloud placeholders too, and tells the
    // vault's index and history of it.
    return notes.create(NoteFileName::sanitize(stem(lastComponent(notePath))), rewritten, "").relativePath;
}

}  // namespace tovu
