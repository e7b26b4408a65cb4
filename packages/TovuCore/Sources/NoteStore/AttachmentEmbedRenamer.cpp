/*
 * Rewrites a note's links after a file was renamed, in two passes over the text: wikilinks first,
 * then Markdown links and images on the result of the first. Each pass cuts the destination out of
 * the link, asks names() whether it means the old path, and has retarget() swap the last
 * component, while a link that means something else is left as written. The
 * AttachmentEmbedRenaming variant supplies the resolves-elsewhere test from the files on disk.
 */
#include "TovuCore/NoteStore/AttachmentEmbedRenamer.h"

#include "TovuCore/Notes/LinkPatterns.h"
#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <algorithm>

namespace tovu::AttachmentEmbedRenamer {

using note_paths::equalIgnoringCase;

namespace {

// A cheap test that spares most notes the pattern passes. The name is looked for in lower case in
// two spellings, so "My pic.png" is found as "my pic.png" and as "my%20pic.png".
bool mentions(std::string_view text, std::string_view name) {
    const std::string lowered = platform::lowercased(text);
    return lowered.find(platform::lowercased(name)) != std::string::npos ||
           lowered.find(platform::lowercased(note_text::replacingAll(name, " ", "%20"))) != std::string::npos;
}

// The target with its last component replaced by `spelled`, spacing and folder part as written.
std::string retarget(std::string_view target, std::string_view spelled) {
    // For " img/old.png " and "new.png" the folder part is "img/", slash included, and the result
    // is " img/new.png "; without a slash the folder part is empty.
    const auto parts = link_patterns::spacing(target);
    const std::size_t slash = parts.core.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : parts.core.substr(0, slash + 1);
    return std::string(parts.leading) + std::string(folder) + std::string(spelled) + std::string(parts.trailing);
}

}  // namespace

bool names(std::string_view target, std::string_view file, std::string_view noteFolder,
           std::string_view attachmentsFolder, const ResolvesElsewhere& resolvesElsewhere) {
    // A rename keeps the folder, so a link whose last component differs from the old name can't
    // mean this file and needs no path work.
    if (target.empty() || !equalIgnoringCase(note_paths::lastComponent(target), note_paths::lastComponent(file))) {
        return false;
    }
    const auto isFile = [&](const std::optional<std::string>& path) { return path && equalIgnoringCase(*path, file); };
    // A leading slash counts from the vault root, and "./" or "../" from the note's folder. Both
    // forms have a single meaning, so no other candidates are tried.
    if (target.starts_with('/')) return isFile(NoteLinkTarget::normalize(target.substr(1)));
    if (target.starts_with("./") || target.starts_with("../")) {
        return isFile(NoteLinkTarget::normalize(note_paths::joined(noteFolder, target)));
    }
    // Other targets are ambiguous, and the order here is the order of preference: vault root, note
    // folder, attachments folder. For "pic.png" in a note in "Work", with the file at
    // "Media/pic.png", an existing "Work/pic.png" is met first and the link stays as it is.
    std::vector<std::optional<std::string>> candidates{NoteLinkTarget::normalize(target)};
    if (!noteFolder.empty()) candidates.push_back(NoteLinkTarget::normalize(note_paths::joined(noteFolder, target)));
    if (!attachmentsFolder.empty()) {
        candidates.push_back(NoteLinkTarget::normalize(note_paths::joined(attachmentsFolder, target)));
    }
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        if (isFile(candidate)) return true;
        if (resolvesElsewhere(*candidate)) return false;
    }
    // No candidate settled it, so a bare name is taken to mean the file wherever it lies.
    if (target.find('/') == std::string_view::npos) return true;
    // A partial path must match whole components: "img/pic.png" fits "Media/img/pic.png", but the
    // added slash keeps it from fitting "Media/myimg/pic.png".
    return platform::lowercased(file).ends_with("/" + platform::lowercased(target));
}

std::string rewrite(std::string_view text, std::string_view notePath, std::string_view from, std::string_view to,
                    const ResolvesElsewhere& resolvesElsewhere, std::string_view attachmentsFolder) {
    const std::string_view oldName = note_paths::lastComponent(from);
    if (!mentions(text, oldName)) return std::string(text);
    const std::string_view newName = note_paths::lastComponent(to);
    const std::string_view noteFolder = note_paths::parent(notePath);
    const auto namesFile = [&](std::string_view target) {
        return names(target, from, noteFolder, attachmentsFolder, resolvesElsewhere);
    };

    const std::string relinked = link_patterns::replacingGroup(
        link_patterns::wikilink, text, [&](std::string_view inner) -> std::optional<std::string> {
            // npos is the largest value, so min gives whichever mark comes first, or npos when
            // there is neither. "old.png|200" splits into "old.png" and "|200", and the tail is
            // put back unchanged.
            const std::size_t end = std::min(inner.find('|'), inner.find('#'));
            const std::string_view destination = inner.substr(0, end);
            if (!namesFile(note_text::trimWhitespace(destination))) return std::nullopt;
            return retarget(destination, newName) + std::string(end == std::string_view::npos ? "" : inner.substr(end));
        });
    return link_patterns::replacingGroup(
        link_patterns::linkOrImage, relinked, [&](std::string_view destination) -> std::optional<std::string> {
            const auto [inner, wasBracketed] = link_patterns::unbracketed(destination);
            const std::size_t hash = inner.find('#');
            const std::string_view written = inner.substr(0, hash);
            const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : inner.substr(hash);
            // Matching needs the decoded name, but a destination that does not decode is compared
            // as written.
            const std::string decoded = platform::removingPercentEncoding(written).value_or(std::string(written));
            if (!namesFile(decoded)) return std::nullopt;
            // Angle brackets allow the name as it is. A bare destination has it spelled for
            // Markdown, told whether the old one already used percent signs.
            const std::string spelled = wasBracketed ? std::string(newName)
                                                     : WikilinkRenamer::spelledDestination(
                                                           newName, written.find('%') != std::string_view::npos);
            const std::string retargeted = retarget(written, spelled) + std::string(fragment);
            return wasBracketed ? "<" + retargeted + ">" : retargeted;
        });
}

}  // namespace tovu::AttachmentEmbedRenamer

namespace tovu::AttachmentEmbedRenaming {

std::string rewrite(std::string_view text, std::string_view notePath, std::string_view from, std::string_view to,
                    const std::filesystem::path& inVaultAt, std::string_view attachmentsFolder) {
    const auto resolvesElsewhere = [&](std::string_view candidate) {
        // The renamed file at its new path is not another item, so finding it there must not stop
        // a link from being rewritten.
        return !note_paths::equalIgnoringCase(candidate, to) &&
               platform::itemExists(inVaultAt / std::string(candidate));
    };
    return AttachmentEmbedRenamer::rewrite(text, notePath, from, to, resolvesElsewhere, attachmentsFolder);
}

}  // namespace tovu::AttachmentEmbedRenaming
