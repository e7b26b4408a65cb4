#include "TovuCore/NoteStore/FreeNoteName.h"

#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu::free_note_name {

namespace {

platform::FreeNameOptions passingOverPlaceholders(const std::filesystem::path& folder) {
    return {platform::NameNumbering::beforeExtension, [folder](std::string_view name) {
                return platform::itemExists(CloudFiles::placeholderURL(folder / std::string(name)));
            }};
}

}  // namespace

std::filesystem::path write(const std::filesystem::path& folder, std::string_view base, std::string_view bytes) {
    return platform::writeToFreeName(folder, std::string(base) + ".md", bytes, 0644, passingOverPlaceholders(folder));
}

}  // namespace tovu::free_note_name
