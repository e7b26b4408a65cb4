#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

fs::path sourceDir() { return testing::sourceRoot(); }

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

    std::string program() const {
        const char* given = std::getenv("TOVU_SHARE_PROGRAM");
        return quoted(given != nullptr && *given != '\0' ? given : TOVU_SHARE_PROGRAM_BUILT);
    }
    std::string request() const { return quoted(sourceDir() / "testdata/share-demo/request.json"); }

    std::string arguments() const { return "--vault " + quoted(vault) + " --request " + request(); }

    // Runs a scenario of the window driver's steps under a virtual display and a private session
    // bus whose share signals are recorded.
    void scenario(const std::string& steps) {
        const auto script = home.path() / "scenario.sh";
        std::ofstream(script) << "out=" << quoted(out) << "\nprogram=" << program() << "\ninbox=" << quoted(inbox())
                              << "\nsource " << quoted(sourceDir() / "apps/TovuShare/Tests/Host/window-driver.sh")
                              << "\nstart_monitor\n" << steps << "\nstop_monitor\n";
        testing::runCommand(environment() + "dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' bash " + quoted(script) +
                            " >" + quoted(out / "scenario.log") + " 2>&1");
    }
    std::string recorded(const std::string& name) const { return readFile(out / name); }
    int status(const std::string& window) const {
        const auto text = recorded(window + ".status");
        return text.empty() || text == "killed\n" ? -1 : std::atoi(text.c_str());
    }
    // How many `saved` signals the session bus carried.
    std::size_t savedSignals() const {
        const auto text = recorded("dbus");
        std::size_t count = 0;
        for (auto at = text.find("member=saved"); at != std::string::npos; at = text.find("member=saved", at + 1)) ++count;
        return count;
    }
    // How many times a text appears in the vault's notes.
    std::size_t inNotes(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(vault)) {
            if (entry.path().extension() != ".md") continue;
            const auto note = readFile(entry.path());
            for (auto at = note.find(text); at != std::string::npos; at = note.find(text, at + 1)) ++count;
        }
        return count;
    }
    std::string why() const { return recorded("scenario.log") + recorded("driver") + recorded("a.stderr"); }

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

    // The one recording of the vault (its folder, beside the dictation folder), with its record.
    std::pair<fs::path, nlohmann::json> onlyRecording() const {
        std::vector<fs::path> folders;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(vault / "Recordings", error)) {
            if (fs::exists(entry.path() / "transcript.json")) folders.push_back(entry.path());
        }
        if (folders.size() != 1) return {};
        return {folders.front(), nlohmann::json::parse(readFile(folders.front() / "transcript.json"))};
    }
    double probedDuration(const fs::path& audio) const {
        const auto probed = testing::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(audio));
        return probed.succeeded ? std::atof(probed.output.c_str()) : -1;
    }
    bool soundServerAvailable() const {
        return testing::runCommand("command -v pulseaudio && command -v pactl && command -v ffmpeg && command -v espeak-ng").succeeded;
    }

    ::tovu::testing::TemporaryDirectory home;
    fs::path vault;
    fs::path out;
};

TEST_F(ShareProgramRun, RemarkAndCtrlReturnFileTheNoteAsTheGoldenFileSays) {
    scenario("start_window a " + arguments() + "\ntype_in a 'Try the rye flour next'\nkey_in a ctrl+Return\nfinish a");
    ASSERT_EQ(status("a"), 0) << why();

    const auto info = recorded("a.xwininfo");
    EXPECT_NE(info.find("Width: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;

    const auto line = recorded("a.stdout");
    ASSERT_TRUE(line.starts_with("saved ")) << line;
    const auto notePath = line.substr(line.find(' ', 6) + 1, line.size() - line.find(' ', 6) - 2);
    EXPECT_EQ(notePath, "Sourdough starter basics.md");
    EXPECT_EQ(readFile(vault / notePath), readFile(sourceDir() / "apps/TovuShare/Tests/Host/filed-demo-note.md"));
    EXPECT_EQ(readFile(vault / "Attachments/Starter notes.pdf"), readFile(sourceDir() / "testdata/share-demo/files/Starter notes.pdf"));
    EXPECT_EQ(capturesInInbox(), 0u);
    EXPECT_EQ(savedSignals(), 1u) << recorded("dbus");
}

TEST_F(ShareProgramRun, EscapeCancelsAndLeavesTheVaultAsItWas) {
    const auto before = vaultListing();
    scenario("start_window a " + arguments() + "\ntype_in a 'not kept'\nkey_in a Escape\nfinish a");
    EXPECT_EQ(status("a"), 2) << why();
    EXPECT_EQ(recorded("a.stdout"), "");
    EXPECT_EQ(vaultListing(), before);
    EXPECT_EQ(capturesInInbox(), 0u);
    EXPECT_EQ(savedSignals(), 0u);
}

TEST_F(ShareProgramRun, AWindowKilledAfterItsRemarkWasWrittenIsFiledAtTheNextStart) {
    scenario("start_window a " + arguments() + "\ntype_in a 'Killed before saving'\nwait_for_capture_text 'Killed before saving'" +
             "\nkill_window a\nrun_program b --vault " + quoted(vault) + " --text 'Second start' --save-when-loaded");
    ASSERT_EQ(status("b"), 0) << why() << recorded("b.stderr");
    EXPECT_EQ(inNotes("Killed before saving"), 1u);
    EXPECT_EQ(inNotes("Second start"), 1u);
    EXPECT_EQ(capturesInInbox(), 0u);
}

TEST_F(ShareProgramRun, AHeldCaptureWaitsAndTwoWindowsSavingTogetherFileOneNoteEach) {
    scenario("start_window a " + arguments() + "\ntype_in a 'Held by the first window'\nwait_for_capture_text 'Held by the first window'" +
             "\nrun_program b --vault " + quoted(vault) + " --text 'From a second start' --save-when-loaded" +
             "\nls " + quoted(inbox()) + " >\"$out/inbox-after-b\"" + "\nstart_window c " + arguments() +
             "\ntype_in c 'Third window'\nwait_for_capture_text 'Third window'" +
             "\nkey_in a ctrl+Return\nkey_in c ctrl+Return\nfinish a\nfinish c");
    ASSERT_EQ(status("b"), 0) << why() << recorded("b.stderr");
    // The second start filed its own capture and left the one the first window still held.
    const auto leftInInbox = recorded("inbox-after-b");
    EXPECT_EQ(std::count(leftInInbox.begin(), leftInInbox.end(), '\n'), 1) << leftInInbox;
    ASSERT_EQ(status("a"), 0) << why();
    ASSERT_EQ(status("c"), 0) << why() << recorded("c.stderr");
    EXPECT_NE(recorded("a.stdout").substr(0, 42), recorded("c.stdout").substr(0, 42));
    EXPECT_EQ(inNotes("Held by the first window"), 1u);
    EXPECT_EQ(inNotes("From a second start"), 1u);
    EXPECT_EQ(inNotes("Third window"), 1u);
    EXPECT_EQ(capturesInInbox(), 0u);
    EXPECT_EQ(savedSignals(), 3u) << recorded("dbus");
}

TEST_F(ShareProgramRun, AReadyWriteThatFailsKeepsTheSheetOpenAndFilesNothing) {
    const auto before = vaultListing();
    // The capture's folder is swapped for a file before Save, so its ready write cannot happen;
    // Escape then ends the window, which it could not do had Save filed and quit.
    scenario("start_window a " + arguments() + "\ntype_in a 'Never filed'\nwait_for_capture_text 'Never filed'" +
             "\nfolder=$(dirname \"$(grep -lF 'Never filed' \"$inbox\"/*/capture.json)\")" +
             "\nmv \"$folder\" \"$folder.moved\" && touch \"$folder\"" + "\nkey_in a ctrl+Return\nkey_in a Escape\nfinish a");
    EXPECT_EQ(status("a"), 2) << why();
    EXPECT_EQ(recorded("a.stdout"), "");
    EXPECT_EQ(savedSignals(), 0u) << recorded("dbus");
    EXPECT_EQ(vaultListing(), before);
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

// Two seconds of a tone from the sound server's input become the voice note; after Save it is a
// recording of the filed note, which names it. A tone has no words, so whether its transcript
// was appended or it failed for want of speech depends on the recogniser; either way the
// recording keeps the audio and the capture is gone.
TEST_F(ShareProgramRun, AVoiceNoteBecomesARecordingOfTheFiledNote) {
    if (!soundServerAvailable()) GTEST_SKIP() << "pulseaudio, pulseaudio-utils, ffmpeg and espeak-ng are needed";
    scenario("start_sound\nstart_window a " + arguments() + "\ntype_in a 'With a tone'\nrecord_in a" +
             "\nfeed_audio -f lavfi -i sine=f=440:d=2\nkey_in a ctrl+Return\nfinish a\nstop_sound");
    ASSERT_EQ(status("a"), 0) << why() << recorded("a.stderr");
    EXPECT_EQ(recorded("a.stdout"), "saved " + recorded("a.stdout").substr(6, 36) + " Sourdough starter basics.md\n");
    EXPECT_EQ(capturesInInbox(), 0u);

    const auto [folder, record] = onlyRecording();
    ASSERT_FALSE(folder.empty()) << why();
    EXPECT_EQ(record["id"], recorded("a.stdout").substr(6, 36));
    EXPECT_EQ(record["kind"], "voiceMemo");
    EXPECT_EQ(record["origin"], "shareSheet");
    EXPECT_EQ(record["notePath"], "Sourdough starter basics.md");
    const double duration = record["duration"].get<double>();
    EXPECT_NEAR(duration, 2.0, 0.25);
    EXPECT_NEAR(probedDuration(folder / "mic.aac"), duration, 0.1);
    const auto probe = testing::runCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                                           quoted(folder / "mic.aac"));
    EXPECT_EQ(probe.output, "aac,48000,1\n");

    const auto note = readFile(vault / "Sourdough starter basics.md");
    EXPECT_TRUE(note.starts_with("---\nsource_recording: Recordings/" + folder.filename().string() + "\n---\n")) << note;
    EXPECT_EQ(inNotes("With a tone"), 1u);
    if (record["status"] == "completed") {
        EXPECT_TRUE(note.ends_with("With a tone\n\n" + record["transcript"].get<std::string>() + "\n")) << note;
    } else {
        EXPECT_EQ(record["status"], "failed");
        EXPECT_EQ(record["error"], "No speech was detected in the recording.");
        EXPECT_TRUE(note.ends_with("With a tone\n")) << note;
        EXPECT_NE(recorded("a.stderr").find("No speech was detected in the recording."), std::string::npos);
    }
}

// While the vault's recordings cannot be made the note is filed and the spoken voice note waits
// in the inbox; the next start, once they can, hands it over and its words follow the note.
TEST_F(ShareProgramRun, AVoiceNoteTheStoreCannotTakeWaitsForALaterStart) {
    if (!soundServerAvailable()) GTEST_SKIP() << "pulseaudio, pulseaudio-utils, ffmpeg and espeak-ng are needed";
    std::ofstream(vault / "Recordings") << "in the way\n";
    ASSERT_TRUE(testing::runCommand("espeak-ng -v en-us -s 130 -w " + quoted(out / "said.wav") + " 'Please call me back tomorrow morning'").succeeded);
    scenario("start_sound\nstart_window a " + arguments() + "\nrecord_in a" + "\nfeed_audio -i " + quoted(out / "said.wav") +
             " -af adelay=500,apad=pad_dur=1\nkey_in a ctrl+Return\nfinish a" + "\nls " + quoted(inbox()) + " >\"$out/inbox-after-a\"" +
             "\nrm " + quoted(vault / "Recordings") + "\nrun_program b --vault " + quoted(vault) +
             " --text 'Second start' --save-when-loaded\nstop_sound");
    ASSERT_EQ(status("a"), 3) << why() << recorded("a.stderr");
    EXPECT_EQ(recorded("a.stdout"), "");
    EXPECT_NE(recorded("a.stderr").find("waits in the inbox"), std::string::npos) << recorded("a.stderr");
    const auto leftInInbox = recorded("inbox-after-a");
    EXPECT_EQ(std::count(leftInInbox.begin(), leftInInbox.end(), '\n'), 1) << leftInInbox;

    ASSERT_EQ(status("b"), 0) << why() << recorded("b.stderr");
    EXPECT_EQ(capturesInInbox(), 0u);
    const auto [folder, record] = onlyRecording();
    ASSERT_FALSE(folder.empty()) << why();
    EXPECT_EQ(record["notePath"], "Sourdough starter basics.md");
    ASSERT_EQ(record["status"], "completed") << record.dump();
    const auto transcript = record["transcript"].get<std::string>();
    EXPECT_FALSE(transcript.empty());
    const auto note = readFile(vault / "Sourdough starter basics.md");
    EXPECT_EQ(inNotes("Feed it twice a day at room temperature."), 1u);
    EXPECT_TRUE(note.ends_with("\n\n" + transcript + "\n")) << note;
}

TEST(ShareDesktopEntry, DesktopFileValidateAcceptsIt) {
    if (!testing::runCommand("command -v desktop-file-validate").succeeded) GTEST_SKIP() << "desktop-file-validate is needed";
    const auto run = testing::runCommand("desktop-file-validate " + quoted(sourceDir() / "apps/TovuShare/TovuShare.desktop") + " 2>&1");
    EXPECT_TRUE(run.succeeded) << run.output;
    EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace tovu
