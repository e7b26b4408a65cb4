#pragma once

#include "TovuCore/Sharing/ShareLink.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovu {

class NoteStore;

// Adds a note someone shared as a link to the user's vault: fetches the share's sealed objects
// without signing in, opens them with the link's key, checks the manifest (and that the sharer
// allowed adding the note), writes the pictures into the attachments folder and the note into the
// vault root with its embeds naming the stored files.
//
// Contract:
// - Blocking, on the caller's thread, requests one after another through the caller's session
//   (60 s idle each, and at most `requestDeadline` seconds each however steadily bytes trickle);
//   a cancelled token stops it before the next request or within moments during one, as URLError
//   `cancelled`, before anything is written; keeps no state. Failures: ShareImport::Failure, ShareError `server` for an
//   unexpected status (empty message), the session's URLError for a transport failure of the
//   share info, a picture or the note, a JsonError naming what was wanted and what came for share
//   info that is not the service's JSON, and the note store's errors (the file system's FileError)
//   while writing.
// - Whoever holds a link controls everything fetched, so nothing from it is trusted: each answer
//   is capped while it streams, also where it inflates (share info 64 KiB, manifest and note
//   1 MiB + 28, a picture 25 MiB + 28, the pictures together 25 MiB), as `tooLarge`, and more
//   than 20 picture entries are refused as `tooManyFiles`, each failure saying which in plain
//   words; picture names are reduced to a plain sanitized file name, and a picture whose bytes
//   are no PNG, JPEG, GIF or WebP is neither written nor counted, while a stored one takes
//   the extension of its real type; the note's name is sanitized and the note goes only into the
//   vault root, whole or not at all, never over an existing file.
// - Files are written only after every object has been fetched and opened: pictures first, then
//   the note. A failure while writing leaves earlier pictures and no note.
class ShareImport {
public:
    using Link = ShareLink;

    enum class FailureCase { gone, expired, notAllowed, unreadable, tooLarge, tooManyFiles };
    class Failure : public CodedError<FailureCase> {
    public:
        explicit Failure(FailureCase failure);
    };

    struct Added {
        std::string notePath;
        std::size_t pictureCount = 0;
        friend bool operator==(const Added&, const Added&) = default;
    };

    struct Picture {
        std::string path;
        std::string data;
    };

    static constexpr std::size_t maxInfoBytes = 64 * 1024;
    static constexpr std::size_t maxNoteBytes = 1024 * 1024 + 28;
    static constexpr std::size_t maxPictureBytes = 25 * 1024 * 1024 + 28;
    static constexpr std::size_t maxPicturesBytes = 25 * 1024 * 1024;
    static constexpr std::size_t maxPictures = 20;

    ShareImport(std::shared_ptr<const platform::URLSession> session, platform::URL baseURL,
                double requestDeadline = 600);

    // Into the vault of `notes` (the vault session's store, so that its index and history see the note).
    Added add(const Link& link, NoteStore& notes, const platform::CancellationToken& cancellation = {}) const;

    // The writing step alone: stores the pictures, rewrites the note's embeds and writes the note;
    // answers the note's file name in the vault root. The note is made by the store (NoteStore::create).
    static std::string write(const std::string& markdown, const std::string& notePath,
                             const std::vector<Picture>& pictures, NoteStore& notes);

private:
    std::shared_ptr<const platform::URLSession> session_;
    platform::URL baseURL_;
    double requestDeadline_;
};

}  // namespace tovu
