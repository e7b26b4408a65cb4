#include "TovuCore/Vault/VaultLayout.h"

#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::FileCall;
using testing::FaultStep;
namespace fs = std::filesystem;

// Saving a changed layout over one on disk, with every file call failed once in turn: the file
// holds the old layout or the new one, whole, with the foreign key it had.
TEST(VaultLayoutFaults, ASaveKeepsTheOldOrTheNewLayout) {
    testing::TemporaryDirectory vault;
    VaultLayout before;
    before.favorites.push_back(VaultFavorite::note("Old.md"));
    VaultLayout after = before;
    after.favorites.push_back(VaultFavorite::note("New.md"));
    const fs::path file = VaultLayout::layoutURL(vault.path());
    // The layouts as a load gives them back after each save.
    VaultLayout::save(before, vault.path());
    const VaultLayout loadedBefore = VaultLayout::load(vault.path());
    VaultLayout::save(after, vault.path());
    const VaultLayout loadedAfter = VaultLayout::load(vault.path());
    ASSERT_NE(loadedBefore, loadedAfter);
    const auto table = testing::faultTable({
        {"read the file to keep its other keys", {FileCall::openat}},
        {"hold the state folder", {FileCall::openat}},
        {"replace the file", testing::atomicReplacementCalls},
    });
    testing::failEachStepOnce(
        table, vault.path(),
        [&] {
            fs::remove_all(file.parent_path());
            testing::writeFile(file, "{\"foreign\": 1}");
            VaultLayout::save(before, vault.path());
        },
        [&] { VaultLayout::save(after, vault.path()); },
        [&](const FaultStep&, int) {
            const VaultLayout now = VaultLayout::load(vault.path());
            EXPECT_TRUE(now == loadedBefore || now == loadedAfter);
            EXPECT_NE(testing::readFile(file).find("\"foreign\""), std::string::npos);
            EXPECT_FALSE(fs::exists(file.parent_path() / "layout.json.unreadable"));
        });
}

}  // namespace
}  // namespace tovu
