#include "TovuCore/SharePublishing/ShareLinks.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Sharing/ShareDates.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareLink.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/PathText.h"

#include <algorithm>

namespace tovu {

namespace {

// The present moment as the records file keeps it (milliseconds), so that the record a call
// returns equals the one it saved.
Date now() { return ShareDates::parseMilliseconds(ShareDates::millisecondsText(Date::now())).value_or(Date::now()); }

ShareError damaged() { return ShareError::server(0, "This link\u2019s record is damaged."); }

// A cancel before the work that costs: the same error a request stopped midway gives.
void stopIfCancelled(const platform::CancellationToken& cancellation) {
    if (cancellation.isCancelled()) throw platform::URLError(platform::URLErrorCode::cancelled);
}

// The 32 bytes a record's text stands for; none when the text is damaged.
std::optional<std::array<std::uint8_t, 32>> decoded32(const std::string& text) {
    const auto bytes = platform::Base64URL::decode(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    std::array<std::uint8_t, 32> out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

ShareClient::Objects sealed(const SharePackage& package, const ShareSeal::Key& key) {
    ShareClient::Objects objects;
    const auto plain = package.objects();
    for (std::size_t n = 0; n < plain.size(); ++n) {
        const auto& bytes = plain[n];
        objects.push_back(ShareSeal::seal(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                          n, key, platform::AesGcm::newNonce()));
    }
    return objects;
}

}  // namespace

std::string ShareLinks::title(std::string_view forNoteAt) {
    const auto slash = forNoteAt.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? forNoteAt : forNoteAt.substr(slash + 1);
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::filesystem::path ShareLinks::vaultRoot(const NoteFile& note) {
    std::filesystem::path root = platform::standardizedPath(note.url);
    std::size_t segments = 0;
    for (std::size_t at = 0; at < note.relativePath.size();) {
        const auto slash = std::min(note.relativePath.find('/', at), note.relativePath.size());
        if (slash > at) ++segments;
        at = slash + 1;
    }
    for (std::size_t n = 0; n < segments; ++n) root = root.parent_path();
    return root;
}

ShareLinks::Shared ShareLinks::share(std::string_view markdown, const std::string& notePath,
                                     const std::filesystem::path& vaultRoot, bool allowDownload, bool allowAddToTovu,
                                     const std::optional<std::string>& title,
                                     const SharePackage::RemoteImageFetcher& remoteImage,
                                     const platform::CancellationToken& cancellation) const {
    const SharePackage package =
        SharePackage::make(markdown, notePath, vaultRoot, allowDownload, allowAddToTovu, remoteImage);
    const ShareSeal::Key key = ShareSeal::newKey();
    const ShareClient::Digest secret = ShareSeal::newKey();
    const auto objects = sealed(package, key);
    const auto hash = platform::sha256(std::span<const std::uint8_t>(secret));
    stopIfCancelled(cancellation);
    const auto created = client_.create(objects, hash, title ? *title : ShareLinks::title(notePath), cancellation);
    if (!ShareLink::isID(created.id)) {
        // Such an id would go into the records and into every link made of it; the share it names
        // is revoked rather than left behind with nobody knowing of it.
        if (!created.id.empty() && created.id != "." && created.id != "..") {
            try {
                client_.revoke(created.id, secret);
            } catch (const std::exception& error) {
                TovuLog::vault().error("Could not revoke a share whose id was unreadable: {}",
                                       platform::publicValue(error.what()));
            }
        }
        throw ShareError::server(201, "The service answered with an unreadable share id.");
    }

    ShareRecords::Record record;
    record.id = created.id;
    record.notePath = notePath;
    record.key = platform::Base64URL::encode(key);
    record.revokeSecret = platform::Base64URL::encode(secret);
    record.createdAt = now();
    record.expiresAt = created.expiresAt;
    record.allowDownload = allowDownload;
    record.allowAddToTovu = allowAddToTovu;

    std::optional<ShareRecords::Record> previous;
    try {
        ShareRecords::update(vaultRoot, [&](ShareRecords& records) {
            previous = records.replace(record);
            return true;
        });
    } catch (...) {
        // The link would exist with nobody able to revoke it.
        try {
            client_.revoke(created.id, secret);
        } catch (const std::exception&) {
        }
        throw;
    }
    if (previous) revokeQuietly(*previous);
    TovuLog::vault().info("Shared a note: {} pictures, {} left out", platform::publicValue(package.pictures.size()),
                          platform::publicValue(package.leftOut.size()));
    return {std::move(record), package.leftOut};
}

ShareLinks::Shared ShareLinks::update(const ShareRecords::Record& record, std::string_view markdown,
                                      const std::filesystem::path& vaultRoot, bool allowDownload,
                                      const std::optional<std::string>& title,
                                      const SharePackage::RemoteImageFetcher& remoteImage,
                                      const platform::CancellationToken& cancellation) const {
    const auto key = decoded32(record.key);
    const auto secret = decoded32(record.revokeSecret);
    if (!key || !secret) throw damaged();
    const SharePackage package =
        SharePackage::make(markdown, record.notePath, vaultRoot, allowDownload, true, remoteImage);
    const auto objects = sealed(package, *key);
    stopIfCancelled(cancellation);
    const Date expiresAt =
        client_.update(record.id, *secret, objects, title ? *title : ShareLinks::title(record.notePath), cancellation);

    ShareRecords::Record updated = record;
    updated.expiresAt = expiresAt;
    updated.updatedAt = now();
    updated.allowDownload = allowDownload;
    updated.allowAddToTovu = true;
    ShareRecords::update(vaultRoot, [&](ShareRecords& records) {
        records.replace(updated);
        return true;
    });
    return {std::move(updated), package.leftOut};
}

void ShareLinks::stopSharing(const ShareRecords::Record& record, const std::filesystem::path& vaultRoot,
                             const platform::CancellationToken& cancellation) const {
    const auto secret = decoded32(record.revokeSecret);
    if (!secret) throw damaged();
    client_.revoke(record.id, *secret, cancellation);
    ShareRecords::update(vaultRoot, [&](ShareRecords& records) {
        records.remove(record.id);
        return true;
    });
}

std::optional<ShareRecords::Record> ShareLinks::record(std::string_view forNoteAt,
                                                       const std::filesystem::path& vaultRoot) const {
    std::optional<ShareRecords::Record> found;
    const auto look = [&](ShareRecords& records) {
        auto pruned = records.pruned(Date::now());
        if (pruned) records = std::move(*pruned);
        found = records.record(forNoteAt);
        return pruned.has_value();
    };
    try {
        ShareRecords::update(vaultRoot, look);
    } catch (const std::exception&) {
        // Only the pruning's save failed (or the lock could not be had): answer from the file.
        auto records = ShareRecords::load(vaultRoot);
        look(records);
    }
    return found;
}

void ShareLinks::revokeQuietly(const ShareRecords::Record& record) const {
    const auto secret = decoded32(record.revokeSecret);
    if (!secret) return;
    try {
        client_.revoke(record.id, *secret);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not revoke a replaced share link: {}", platform::publicValue(error.what()));
    }
}

}  // namespace tovu
