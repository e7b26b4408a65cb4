#include "TovuShare/Host/ShareHost.h"
#include "TovuShare/Host/ShareRequest.h"

#include "PrivateHome.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;

class ShareHostTests : public ::testing::Test {
protected:
    void SetUp() override {
        const auto root = home_.path();
        vault_ = root / "Vault";
        testing::writeFile(vault_ / "Welcome.md", "# Welcome\n");
        inbox_ = std::make_unique<SharedCaptureInbox>(root / "ShareInbox");
    }

    testing::PrivateHome home_;
    fs::path vault_;
    std::unique_ptr<SharedCaptureInbox> inbox_;
};

// A vault that could not keep an identity when the capture was saved (read-only then) gave the
// capture the identity of its path; once the vault can keep one, the capture is still its own.
TEST_F(ShareHostTests, ACaptureSavedWhileTheVaultHadNoIdentityIsFiledOnceItHasOne) {
    ASSERT_FALSE(VaultIdentity::stored(vault_));
    SharedCapture capture;
    capture.id = platform::Uuid::random();
    capture.createdAt = Date::now();
    capture.state = SharedCapture::State::ready;
    capture.typedText = "Saved while read-only";
    capture.vaultID = VaultIdentity::ofPath(platform::standardizedPath(vault_).string());
    inbox_->write(capture);
    SharedCapture other = capture;
    other.id = platform::Uuid::random();
    other.typedText = "For another vault";
    other.vaultID = platform::Uuid::random();
    inbox_->write(other);

    ShareHost host(*inbox_, vault_);
    ASSERT_TRUE(VaultIdentity::stored(vault_));
    EXPECT_NE(host.vaultID(), *capture.vaultID);
    EXPECT_EQ(host.fileLeftovers(), 1u);
    EXPECT_EQ(readFile(vault_ / "Saved while read-only.md"), "Saved while read-only\n");
    ASSERT_EQ(inbox_->staged().size(), 1u);
    EXPECT_EQ(inbox_->staged().front().id(), other.id);
}

// The board is made from the vault at every start: folders and notes made since are offered.
// The vault given is remembered as the active one, among the known ones; given again, as every
// share to the same vault gives it, it changes nothing and the defaults file is not replaced (a
// synced write of it costs each start its time).
TEST_F(ShareHostTests, TheVaultGivenIsRememberedAndAgainWritesNothing) {
    auto& defaults = platform::UserDefaults::standard();
    const auto chosen = ShareHost::chooseVault(vault_);
    EXPECT_EQ(defaults.string("vaultPath"), chosen.string());
    const auto known = defaults.array("vaultPaths").value_or(nlohmann::json::array());
    EXPECT_EQ(std::count(known.begin(), known.end(), nlohmann::json(chosen.string())), 1);
    // A second name of the file holds its inode, which a replacement would leave behind.
    const auto held = home_.path() / "held-defaults";
    fs::create_hard_link(defaults.filePath(), held);

    EXPECT_EQ(ShareHost::chooseVault(vault_), chosen);
    EXPECT_TRUE(fs::equivalent(defaults.filePath(), held)) << "the defaults file was replaced";

    const auto other = home_.path() / "Other";
    fs::create_directories(other);
    EXPECT_EQ(ShareHost::chooseVault(other), other);
    EXPECT_EQ(defaults.string("vaultPath"), other.string());
    const auto both = defaults.array("vaultPaths").value_or(nlohmann::json::array());
    EXPECT_EQ(std::count(both.begin(), both.end(), nlohmann::json(chosen.string())), 1);
    EXPECT_EQ(std::count(both.begin(), both.end(), nlohmann::json(other.string())), 1);
}

TEST_F(ShareHostTests, TheBoardOffersFoldersAndNotesMadeSinceTheLastShare) {
    const SharedCaptureDestinationBoard board(home_ / "ShareDestinations.json");
    ShareHost host(*inbox_, vault_);
    const auto before = host.refreshBoard(board);
    EXPECT_TRUE(before.folders.empty());

    fs::create_directories(vault_ / "Projects/New");
    testing::writeFile(vault_ / "Projects/Plan.md", "plan\n");
    const auto after = ShareHost(*inbox_, vault_).refreshBoard(board);
    EXPECT_EQ(after.folders, (std::vector<std::string>{"Projects", "Projects/New"}));
    EXPECT_TRUE(after.containsNote("Projects/Plan.md"));
    ASSERT_TRUE(board.read());
    EXPECT_EQ(board.read()->folders, after.folders);
}

// A request file larger than what is read says so, rather than that it is no JSON.
TEST_F(ShareHostTests, ARequestFileTooLargeToReadSaysItIsTooLarge) {
    const auto file = home_ / "big-request.json";
    {
        std::ofstream stream(file);
        stream << R"({"items": [{"contentText": ")" << std::string(17 * 1024 * 1024, 'x') << R"("}]})";
    }
    try {
        ShareRequest::readRequestFile(file);
        FAIL() << "a request file of 17 MiB was read";
    } catch (const ShareRequestError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("too large"), std::string::npos) << message;
        EXPECT_EQ(message.find("JSON"), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(".")) << message;
    }
}

}  // namespace
}  // namespace tovu
