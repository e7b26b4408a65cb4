/*
 * Moves an item with one call of the mover, or with two when only the letter case of its name
 * changes. move asks isCaseOnly which way to take. If the second call fails, it tries to put the
 * item back before passing the error on.
 */
#include "TovuCore/Vault/VaultMove.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/uuid/Uuid.h"

namespace tovu::VaultMove {
namespace {

namespace fs = std::filesystem;

// Case-insensitive and canonical, as the name comparison of a case-insensitive volume is.
std::string comparable(const std::string& name) { return platform::nfc(platform::caseFolded(platform::nfc(name))); }

}  // namespace

bool isCaseOnly(const fs::path& from, const fs::path& to) {
    const fs::path source = platform::standardizedPath(from);
    const fs::path destination = platform::standardizedPath(to);
    if (source.parent_path().native() != destination.parent_path().native()) return false;
    const std::string a = source.filename().native();
    const std::string b = destination.filename().native();
    // Names that are equal without case folding are no case change: "a.md" to "A.md" is one,
    // "a.md" to "a.md" is not.
    if (platform::nfcEqual(a, b)) return false;
    return comparable(a) == comparable(b);
}

void move(const fs::path& from, const fs::path& to, const Mover& mover) {
    const Mover& moveItem = mover ? mover : Mover(platform::moveItem);
    if (!isCaseOnly(from, to)) {
        moveItem(from, to);
        return;
    }
    // A sibling keeps both steps in one folder, and the random identifier keeps the temporary name
    // from meeting an existing one.
    const fs::path temporary =
        from.parent_path() / ("." + from.filename().native() + "-" + platform::Uuid::random().uuidString());
    moveItem(from, temporary);
    try {
        moveItem(temporary, to);
    } catch (...) {
        try {
            moveItem(temporary, from);
        } catch (...) {
            TovuLog::vault().error("A rename stopped halfway; the item is at {}",
                                   platform::publicValue(temporary.native()));
        }
        // This rethrows the error of the second step, even when putting the item back failed too.
        throw;
    }
}

}  // namespace tovu::VaultMove
