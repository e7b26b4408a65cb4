#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Pure text functions that keep wikilinks, embeds, Markdown links and images pointing at a file
// (a picture, a PDF, anything a note embeds) after it was renamed within its folder. Only the
// last path component of a link changes; the folder part keeps its written form.
namespace tovu::AttachmentEmbedRenamer {

// Whether a candidate vault path names an existing item other than the renamed file; a link
// that could mean such an item is left alone.
using ResolvesElsewhere = std::function<bool(std::string_view candidate)>;

// The note's text with every link to the file at `from` (vault-relative) aimed at `to`. A text
// that mentions the old name nowhere is returned as it is.
std::string rewrite(std::string_view text, std::string_view notePath, std::string_view from, std::string_view to,
                    const ResolvesElsewhere& resolvesElsewhere, std::string_view attachmentsFolder);

// Whether a target as written in the note folder `noteFolder` names the file at `file`.
bool names(std::string_view target, std::string_view file, std::string_view noteFolder,
           std::string_view attachmentsFolder, const ResolvesElsewhere& resolvesElsewhere);

}  // namespace tovu::AttachmentEmbedRenamer

// The same rewrite with the resolves-elsewhere test asked of the vault's files.
namespace tovu::AttachmentEmbedRenaming {

std::string rewrite(std::string_view text, std::string_view notePath, std::string_view from, std::string_view to,
                    const std::filesystem::path& inVaultAt, std::string_view attachmentsFolder);

}  // namespace tovu::AttachmentEmbedRenaming
