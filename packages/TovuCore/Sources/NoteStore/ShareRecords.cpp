/*
 * Keeps the records of published links pointing at notes that move: load reads them, followingNote
 * returns a changed copy or nothing, and save writes that copy back. Each share is held as raw
 * JSON, so its other fields survive the round trip.
 */
#include "TovuCore/NoteStore/ShareRecords.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

namespace {

constexpr std::string_view notePathKey = "notePath";

bool namesNote(const nlohmann::json& share, std::string_view path) {
    const auto found = share.find(notePathKey);
    // The type test has to come before get_ref, which throws when the value is not a string.
    return found != share.end() && found->is_string() && found->get_ref<const std::string&>() == path;
}

}  // namespace

std::filesystem::path ShareRecords::fileURL(const std::filesystem::path& vaultRoot) {
    return platform::standardizedPath(vaultRoot) / ".tovu" / "shares.json";
}

ShareRecords ShareRecords::load(const std::filesystem::path& vaultRoot) {
    try {
        const nlohmann::json file = platform::parseJson(platform::readFile(fileURL(vaultRoot)));
        // A file without a version reads as 0, which does not match version 1.
        if (!file.is_object() || file.value("version", 0) != currentVersion) return {};
        const auto& shares = file.at("shares");
        if (!shares.is_array()) return {};
        ShareRecords records;
        for (const auto& share : shares) {
            const auto notePath = share.find(notePathKey);
            // One malformed share rejects the whole list, since saving a partial list would erase
            // the shares left out.
            if (!share.is_object() || notePath == share.end() || !notePath->is_string()) return {};
            records.shares.push_back(share);
        }
        return records;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<ShareRecords> ShareRecords::followingNote(std::string_view from, std::string_view to) const {
    if (from == to) return std::nullopt;
    ShareRecords moved = *this;
    bool changed = false;
    for (auto& share : moved.shares) {
        if (!namesNote(share, from)) continue;
        share[notePathKey] = std::string(to);
        changed = true;
    }
    // Nothing to follow means the caller has nothing to save.
    if (!changed) return std::nullopt;
    return moved;
}

void ShareRecords::save(const std::filesystem::path& vaultRoot) const {
    const std::filesystem::path file = fileURL(vaultRoot);
    platform::createDirectories(file.parent_path());
    const nlohmann::json object{{"version", version}, {"shares", shares}};
    platform::writeFileAtomically(file, object.dump(2));
}

}  // namespace tovu
