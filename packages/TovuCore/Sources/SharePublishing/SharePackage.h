#pragma once

#include "TovuPlatform/base/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What a shared note travels as: object 0 the manifest (compact JSON, keys sorted), object 1 the
// note's text, objects 2 and up its pictures, re-encoded (SharePicture), at most 20 of them, local
// and card pictures together, within a byte budget of 25 MiB that starts at 64 KiB.
//
// Contract of `make`:
// - Shares the body only (front matter dropped), "%%" comments removed, CR LF as LF; embeds that
//   name a travelling picture are rewritten to the path it travels under; fenced code stays.
// - Never fails because of an attachment: notes, recordings, videos, PDFs and other files, and
//   pictures that are missing, do not decode, come after the twentieth or overflow the budget are
//   listed as left out (once per name and kind) and their embeds stay as written. Card pictures
//   that cannot be had are skipped silently. The only failure is a shared text over 1,048,576
//   bytes (`noteTooLarge`).
// - Reads the vault, decodes pictures and calls `remoteImage` synchronously on the caller's
//   thread; keeps no state between calls. A file is decoded once however its embeds spell it.
//
// Also here: the one rule that finds the picture embeds of a Markdown line and lets a caller
// replace each target: publishing points embeds at the paths its pictures travel under, the
// advance list of what a share leaves out only looks, and the import points them at the files it
// wrote.
//
// Contract of `rewritingEmbeds`:
// - Works on one line; which lines are handed over (none inside fenced code) is the caller's.
// - Wiki embeds "![[target|…]]" come first, then Markdown images "![alt](target#frag "title")",
//   each kind from left to right, all found in the unchanged line; the resolver is called once per
//   embed in that order (callers number pictures by it) and its answer replaces only the target,
//   so "|" and "#" parts, angle brackets and titles stay. Nothing answers leaves the embed alone.
// - Embeds that overlap inline code are skipped, as are images whose destination starts with
//   "http:" or "https:" (any case); neither reaches the resolver. A line without "![" is returned
//   as it is with no call.
// - An image target written with percent escapes reaches the resolver decoded, and the answer is
//   written back encoded for a URL path ("my%20photo.heic" → "my photo.heic" → "my%20photo.jpg").
// - Never fails, and takes time in proportion to the line's length whatever it holds: the embeds
//   are found by scanning forward, not by patterns that backtrack or give up at a time limit.
struct SharePackage {
    struct File {
        std::int64_t object = 0;
        std::string path;
        std::string type;
        friend bool operator==(const File&, const File&) = default;
    };
    struct RemoteImage {
        std::int64_t object = 0;
        std::string url;
        std::string type;
        friend bool operator==(const RemoteImage&, const RemoteImage&) = default;
    };
    struct Manifest {
        std::int64_t format = 1;
        std::string note;
        std::vector<File> files;
        std::vector<RemoteImage> remoteImages;
        bool allowDownload = false;
        bool allowAddToTovu = false;
        friend bool operator==(const Manifest&, const Manifest&) = default;
    };
    struct LeftOut {
        enum class Kind { recording, video, pdf, note, file, picture };
        std::string name;
        Kind kind = Kind::file;
        friend bool operator==(const LeftOut&, const LeftOut&) = default;
    };
    enum class FailureCase { noteTooLarge };
    class Failure : public CodedError<FailureCase> {
    public:
        explicit Failure(FailureCase failure);
    };

    static constexpr std::size_t maxNoteBytes = 1024 * 1024;
    static constexpr std::size_t maxPictures = 20;
    static constexpr std::size_t maxShareBytes = 25 * 1024 * 1024;
    static constexpr std::size_t heldBackBytes = 64 * 1024;

    Manifest manifest;
    std::string markdown;
    std::map<std::int64_t, std::string> pictures;
    std::vector<LeftOut> leftOut;

    using RemoteImageFetcher = std::function<std::optional<std::string>(const std::string& url)>;
    static SharePackage make(std::string_view markdown, const std::string& notePath,
                             const std::filesystem::path& vaultRoot, bool allowDownload, bool allowAddToTovu,
                             const RemoteImageFetcher& remoteImage);

    // Manifest, note, pictures in object order.
    std::vector<std::string> objects() const;
    static std::string manifestJSON(const Manifest& manifest);

    // What a share of this note text would leave out, read from the text alone: embeds that are
    // no picture, and the pictures after the twentieth different one; fences and comments skipped.
    static std::vector<LeftOut> plannedLeftOut(std::string_view markdown);

    // The kind an embed target is left out as; none for a picture.
    static std::optional<LeftOut::Kind> leftOutKind(std::string_view target);
    // A card's "key: value" lines, keys lower-cased, the first of each key kept.
    static std::map<std::string, std::string> richLinkFields(const std::vector<std::string>& lines);

    using EmbedResolver = std::function<std::optional<std::string>(const std::string& target)>;
    static std::string rewritingEmbeds(std::string_view line, const EmbedResolver& resolver);
};

}  // namespace tovu
