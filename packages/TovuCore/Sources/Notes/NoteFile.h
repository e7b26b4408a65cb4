#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One note of a vault as the note store lists it: the unit that the store, search, the agent,
// recordings and sharing pass around.
struct NoteFile {
    NoteFile(std::filesystem::path url, std::string relativePath, Date modifiedAt,
             std::optional<Date> createdAt = std::nullopt);

    // Depends only on the path text, so a rename gives the note a new identity.
    static platform::Uuid identifier(std::string_view relativePath);

    platform::Uuid id;
    std::filesystem::path url;
    // Inside the vault, "/"-separated, extension included.
    std::string relativePath;
    Date modifiedAt;
    Date createdAt;
    // The file name without its extension ("Plan.final" for Plan.final.md).
    std::string title;
    // The size in bytes the listing read together with the dates, so that a fingerprint needs no
    // second look at the file; absent where no listing read one.
    std::optional<std::int64_t> fileSize;

    // The relative path's folder, "" at the vault root.
    std::string folder() const;

    // The note among `notes` that a link written in the note at `sourcePath` resolves to: the
    // link's candidates in order, a path against each note's path without extension, a title
    // against each note's title, letter case ignored; the first note that answers a candidate wins.
    static std::optional<NoteFile> matchingWikilink(std::string_view link, const std::vector<NoteFile>& notes,
                                                    std::optional<std::string_view> sourcePath = std::nullopt);

    friend bool operator==(const NoteFile&, const NoteFile&) = default;
};

}  // namespace tovu
