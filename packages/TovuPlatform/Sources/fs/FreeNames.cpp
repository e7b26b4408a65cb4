/*
 * Builds numbered candidate names and claims the first one that is free. numberedName splits off
 * the extension and fittedName cuts the parts to the byte limit; claimFreeName passes each result
 * to a claim callback until one succeeds. The write functions claim by committing a PendingFile,
 * the move functions by a rename that refuses to replace. No step looks first whether a name
 * exists: the claim itself decides, which is what keeps racing callers apart.
 */
#include "TovuPlatform/fs/FreeNames.h"

#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/text/Graphemes.h"

#include <fmt/format.h>

#include <algorithm>

#include <fcntl.h>

namespace tovu::platform {

// With `largest` 10, "Planning", " 2" and ".md" need 13 bytes: the suffix leaves room for 8, the
// extension takes 3 of them, and the stem is cut to 5, giving "Plann 2.md".
std::string fittedName(std::string_view stem, std::string_view suffix, std::string_view extension,
                       std::size_t largest) {
    if (stem.size() + suffix.size() + extension.size() <= largest) {
        return fmt::format("{}{}{}", stem, suffix, extension);
    }
    // The min keeps the unsigned subtraction from wrapping when the suffix alone exceeds
    // `largest`.
    const std::size_t room = largest - std::min(largest, suffix.size());
    std::string_view kept = graphemePrefixWithin(stem, room > extension.size() ? room - extension.size() : 0);
    // A stem that would vanish keeps its first character, or as much of it as the room takes,
    // and the extension gives way instead.
    if (kept.empty() && !stem.empty()) kept = graphemePrefixWithin(graphemePrefix(stem, 1), room);
    // With `largest` 10, "Plan", " 2" and ".extension" leave no room for the stem, so it keeps "P"
    // and the extension gets the other 7 bytes: "P 2.extens".
    const std::string_view tail = graphemePrefixWithin(extension, room - std::min(room, kept.size()));
    return fmt::format("{}{}{}", kept, suffix, tail);
}

std::string numberedName(std::string_view name, unsigned number, NameNumbering numbering, std::size_t largest) {
    std::string_view base = name;
    std::string_view extension;
    if (numbering == NameNumbering::beforeExtension) {
        std::size_t dot = name.rfind('.');
        // A leading or trailing dot starts no extension, so the number goes at the end: ".profile"
        // becomes ".profile 2" and "Notes." becomes "Notes. 2".
        if (dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) {
            base = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    return fittedName(base, number <= 1 ? std::string() : fmt::format(" {}", number), extension, largest);
}

std::filesystem::path claimFreeName(const std::filesystem::path& folder, std::string_view name,
                                    const std::function<bool(const std::filesystem::path&)>& claim,
                                    const FreeNameOptions& options) {
    // The count has no upper limit, so `claim` may return false only for a taken name. A failure
    // that another number cannot cure, such as a missing folder, has to be thrown to end the
    // search.
    for (unsigned number = 1;; ++number) {
        std::string candidate = numberedName(name, number, options.numbering, options.largestName);
        // Asked before `claim`, which would take the name for good. A name passed over uses up its
        // number.
        if (options.alsoTaken && options.alsoTaken(candidate)) {
            continue;
        }
        std::filesystem::path path = folder / candidate;
        if (claim(path)) {
            return path;
        }
    }
}

namespace {

std::filesystem::path claimWith(PendingFile& file, const std::filesystem::path& folder, std::string_view name,
                                std::string_view bytes, const FreeNameOptions& options) {
    // The bytes are written once, before the search; a taken name costs only another commitIfFree
    // on the same pending file.
    file.write(bytes);
    return claimFreeName(
        folder, name, [&](const std::filesystem::path& path) { return file.commitIfFree(path.filename().native()); },
        options);
}

}  // namespace

std::filesystem::path writeToFreeName(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes, mode_t mode, const FreeNameOptions& options) {
    PendingFile file(folder, mode);
    return claimWith(file, folder, name, bytes, options);
}

std::filesystem::path writeToFreeName(int folder, const std::filesystem::path& folderPath, std::string_view name,
                                      std::string_view bytes, mode_t mode, const FreeNameOptions& options) {
    PendingFile file(folder, folderPath, mode);
    return claimWith(file, folderPath, name, bytes, options);
}

std::filesystem::path moveToFreeName(const std::filesystem::path& item, const std::filesystem::path& folder,
                                     std::string_view name, const FreeNameOptions& options) {
    return claimFreeName(
        folder, name, [&](const std::filesystem::path& path) { return moveItemIfFree(item, path); }, options);
}

std::filesystem::path moveToFreeName(const std::filesystem::path& item, int folder,
                                     const std::filesystem::path& folderPath, std::string_view name,
                                     const FreeNameOptions& options) {
    // AT_FDCWD resolves a relative item path from the working directory and is ignored for an
    // absolute one.
    return moveToFreeName(AT_FDCWD, item.native(), item, folder, folderPath, name, options);
}

std::filesystem::path moveToFreeName(int itemFolder, const std::string& itemName, const std::filesystem::path& itemPath,
                                     int folder, const std::filesystem::path& folderPath, std::string_view name,
                                     const FreeNameOptions& options) {
    return claimFreeName(
        folderPath, name,
        [&](const std::filesystem::path& path) {
            // Only the last component of the candidate is used, looked up in the open `folder`;
            // the full path goes into errors and the result.
            return detail::renameIfFree(itemFolder, itemName.c_str(), folder, path.filename().c_str(), itemPath, path);
        },
        options);
}

}  // namespace tovu::platform
