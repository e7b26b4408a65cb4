#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path sourceDir() { return std::getenv("TOVU_SOURCE_DIR"); }

// One run of the program in a private home: its own XDG folders, a copy of the demo vault, and
// a virtual display when it needs one.
class ShareProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::runCommand("command -v xvfb-run && command -v xdotool && command -v xwininfo").succeeded) {
            GTEST_SKIP() << "xvfb-run, xdotool and xwininfo are needed";
        }
        vault = home.path() / "Vault";
        fs::copy(sourceDir() / "testdata/share-demo/vault", vault, fs::copy_options::recursive);
        out = home.path() / "out";
        fs::create_directories(out);
        fs::create_directories(home.path() / "runtime");
        fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    }

    std::string environment() const {
        const auto root = home.path();
        return "env -u DISPLAY HOME=" + quoted(root) + " XDG_DATA_HOME=" + quoted(root / "data") + " XDG_CONFIG_HOME=" +
               quoted(root / "config") + " XDG_CACHE_HOME=" + quoted(root / "cache") + " XDG_STATE_HOME=" + quoted(root / "state") +
               " XDG_RUNTIME_DIR=" + quoted(root / "runtime") + " QT_QPA_PLATFORM=xcb ";
    }

    std::string program() const { return quoted(std::getenv("TOVU_SHARE_PROGRAM")); }
    std::string request() const { return quoted(sourceDir() / "testdata/share-demo/request.json"); }

    // The window driven under a virtual display; returns the program's exit code.
    int drive(const std::string& remark, const std::string& key) {
        const auto script = sourceDir() / "apps/TovuShare/Tests/Host/drive-window";
        const auto command = environment() + "xvfb-run -a -s '-screen 0 1280x800x24' " + quoted(script) + " " + quoted(out) + " '" +
                             remark + "' " + key + " -- " + program() + " --vault " + quoted(vault) + " --request " + request();
        testing::runCommand(command + " >/dev/null 2>&1");
        return std::atoi(readFile(out / "status").c_str());
    }

    // Every file of the vault with its hash, to see that nothing changed.
    std::string vaultListing() const {
        return testing::runCommand("cd " + quoted(vault) + " && find . -type f ! -path './.tovu/*' -print0 | sort -z | xargs -0 sha256sum").output;
    }

    fs::path inbox() const { return home.path() / "data/Q3XK7PZ2MV.app.tovu/ShareInbox"; }
    std::size_t capturesInInbox() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(inbox(), error)) count += entry.is_directory() ? 1 : 0;
        return count;
    }

    ::tovu::testing::TemporaryDirectory home;
    fs::path vault;
    fs::path out;
};

TEST_F(ShareProgramRun, RemarkAndCtrlReturnFileTheNoteAsTheGoldenFileSays) {
    const int status = drive("Try the rye flour next", "ctrl+Return");
    ASSERT_EQ(status, 0) << readFile(out / "stderr");

    const auto info = readFile(out / "xwininfo");
    EXPECT_NE(info.find("Width: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;

    const auto line = readFile(out / "stdout");
    ASSERT_TRUE(line.starts_with("saved ")) << line;
    const auto notePath = line.substr(line.find(' ', 6) + 1, line.size() - line.find(' ', 6) - 2);
    EXPECT_EQ(notePath, "Sourdough starter basics.md");
    EXPECT_EQ(readFile(vault / notePath), readFile(sourceDir() / "apps/TovuShare/Tests/Host/filed-demo-note.md"));
    EXPECT_EQ(readFile(vault / "Attachments/Starter notes.pdf"), readFile(sourceDir() / "testdata/share-demo/files/Starter notes.pdf"));
    EXPECT_EQ(capturesInInbox(), 0u);
}

TEST_F(ShareProgramRun, EscapeCancelsAndLeavesTheVaultAsItWas) {
    const auto before = vaultListing();
    const int status = drive("not kept", "Escape");
    EXPECT_EQ(status, 2) << readFile(out / "stderr");
    EXPECT_EQ(readFile(out / "stdout"), "");
    EXPECT_EQ(vaultListing(), before);
    EXPECT_EQ(capturesInInbox(), 0u);
}

TEST_F(ShareProgramRun, ScreenshotIsTheWholeSheet) {
    const auto shot = out / "sheet.png";
    const auto command = environment() + "xvfb-run -a " + program() + " --vault " + quoted(vault) + " --request " + request() +
                         " --save-when-loaded --screenshot " + quoted(shot);
    const auto run = testing::runCommand(command);
    ASSERT_TRUE(run.succeeded) << run.output;
    const auto size = testing::runCommand("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(24); print(*struct.unpack('>II', d[16:24]))\" " + quoted(shot));
    EXPECT_EQ(size.output, "480 480\n");
}

TEST_F(ShareProgramRun, BadArgumentsAreOneSentenceAndStageNothing) {
    const std::string cases[] = {
        "--vault " + quoted(home.path() / "missing"),
        "--vault " + quoted(vault) + " --request " + quoted(home.path() / "none.json"),
        "--vault " + quoted(vault) + " --frobnicate",
        "--vault " + quoted(vault) + " " + quoted(home.path() / "no-such-file.pdf"),
        "--vault",
    };
    for (const auto& arguments : cases) {
        const auto run = testing::runCommand(environment() + "QT_QPA_PLATFORM=offscreen " + program() + " " + arguments +
                                             " 2>" + quoted(out / "err") + "; echo $?");
        EXPECT_EQ(run.output, "1\n") << arguments;
        const auto error = readFile(out / "err");
        EXPECT_TRUE(error.starts_with("TovuShare: ") && error.ends_with(".\n") && std::count(error.begin(), error.end(), '\n') == 1)
            << arguments << ": " << error;
        EXPECT_EQ(capturesInInbox(), 0u) << arguments;
    }
}

TEST(ShareDesktopEntry, DesktopFileValidateAcceptsIt) {
    if (!testing::runCommand("command -v desktop-file-validate").succeeded) GTEST_SKIP() << "desktop-file-validate is needed";
    const auto run = testing::runCommand("desktop-file-validate " + quoted(sourceDir() / "apps/TovuShare/TovuShare.desktop") + " 2>&1");
    EXPECT_TRUE(run.succeeded) << run.output;
    EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace tovu
