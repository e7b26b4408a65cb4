#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/SharePublishing/ShareClient.h"
#include "TovuCore/SharePublishing/SharePackage.h"
#include "TovuCore/Sharing/ShareRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Publishes a note as an end-to-end encrypted web link, publishes it again, stops it, and tells
// whether a note is shared: packages the note, makes the share's key and revoke secret, seals
// every object under a fresh nonce, talks to the service and keeps the vault's share records in
// step with it.
//
// Contract:
// - Blocking calls that throw, callable from any thread. No lock is held across a token or HTTP
//   call; each records change is one ShareRecords::update, after the service has answered, under
//   the vault's write lock, so concurrent calls and the note store's follows lose no record.
// - `share`: a failure before the service created the share leaves everything as it was; when the
//   records cannot be saved afterwards the new share is revoked and the save error reported; a
//   note's previous link is revoked quietly after the new record is saved (a failure is logged).
// - `update` keeps id, key, revoke secret and creation date, takes the service's expiry and always
//   allows adding to a vault; `stopSharing` removes the record only after the service revoked it.
//   A record whose key or secret text is damaged fails with ShareError `server` (status 0,
//   "This link’s record is damaged.") before any request.
// - `record` never fails: expired records are pruned from the file (a failed save is ignored).
// - `share`, `update` and `stopSharing` take a token that stops them where they are: before a
//   request, or within moments during one, as URLError `cancelled`; a share the service already
//   created is then saved as usual, so no link is ever left without a record.
// - A share id the service answers is checked (22 URL-safe characters) before anything keeps it:
//   any other answer is ShareError `server` and what was created is revoked.
// - Logs counts and error descriptions only ("vault"); never a key, secret, token or note text.
class ShareLinks {
public:
    struct Shared {
        ShareRecords::Record record;
        std::vector<SharePackage::LeftOut> leftOut;
    };

    explicit ShareLinks(ShareClient client) : client_(std::move(client)) {}

    Shared share(std::string_view markdown, const std::string& notePath, const std::filesystem::path& vaultRoot,
                 bool allowDownload, bool allowAddToTovu, const std::optional<std::string>& title,
                 const SharePackage::RemoteImageFetcher& remoteImage,
                 const platform::CancellationToken& cancellation = {}) const;
    Shared update(const ShareRecords::Record& record, std::string_view markdown, const std::filesystem::path& vaultRoot,
                  bool allowDownload, const std::optional<std::string>& title,
                  const SharePackage::RemoteImageFetcher& remoteImage,
                  const platform::CancellationToken& cancellation = {}) const;
    void stopSharing(const ShareRecords::Record& record, const std::filesystem::path& vaultRoot,
                     const platform::CancellationToken& cancellation = {}) const;
    std::optional<ShareRecords::Record> record(std::string_view forNoteAt,
                                               const std::filesystem::path& vaultRoot) const;

    // The file name without its last extension: "Trips/Plan.final.md" gives "Plan.final".
    static std::string title(std::string_view forNoteAt);
    static std::filesystem::path vaultRoot(const NoteFile& note);

private:
    void revokeQuietly(const ShareRecords::Record& record) const;

    ShareClient client_;
};

}  // namespace tovu
