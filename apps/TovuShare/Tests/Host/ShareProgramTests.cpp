#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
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

std::string program() {
    const char* given = std::getenv("TOVU_SHARE_PROGRAM");
    return quoted(given != nullptr && *given != '\0' ? given : TOVU_SHARE_PROGRAM_BUILT);
}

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
        return "env -u DISPLAY HOME=" + quoted(root) + " XDG_DATA_HOME=" + quoted(root / "data") +
               " XDG_CONFIG_HOME=" + quoted(root / "config") + " XDG_CACHE_HOME=" + quoted(root / "cache") +
               " XDG_STATE_HOME=" + quoted(root / "state") + " XDG_RUNTIME_DIR=" + quoted(root / "runtime") +
               " QT_QPA_PLATFORM=xcb ";
    }

    std::string request() const { return quoted(sourceDir() / "testdata/share-demo/request.json"); }

    std::string arguments() const { return "--vault " + quoted(vault) + " --request " + request(); }

    // Runs a scenario of the window driver's steps under a virtual display and a private session
    // bus whose share signals are recorded.
    void scenario(const std::string& steps) {
        const auto script = home.path() / "scenario.sh";
        std::ofstream(script) << "out=" << quoted(out) << "\nprogram=" << program() << "\ninbox=" << quoted(inbox())
                              << "\nsource " << quoted(sourceDir() / "apps/TovuShare/Tests/Host/window-driver.sh")
                              << "\nstart_monitor\n"
                              << steps << "\nstop_monitor\n";
        testing::runCommand(environment() + "dbus-run-session -- xvfb-run -a -s '-screen 0 1280x800x24' bash " +
                            quoted(script) + " >" + quoted(out / "scenario.log") + " 2>&1");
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
        for (auto at = text.find("member=saved"); at != std::string::npos; at = text.find("member=saved", at + 1))
            ++count;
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
        return testing::runCommand("cd " + quoted(vault) +
                                   " && find . -type f ! -path './.tovu/*' -print0 | sort -z | xargs -0 sha256sum")
            .output;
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
        const auto probed =
            testing::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(audio));
        return probed.succeeded ? std::atof(probed.output.c_str()) : -1;
    }
    bool soundServerAvailable() const {
        return testing::runCommand(
                   "command -v pulseaudio && command -v pactl && command -v ffmpeg && command -v espeak-ng")
            .succeeded;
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
    EXPECT_EQ(readFile(vault / "Attachments/Starter notes.pdf"),
              readFile(sourceDir() / "testdata/share-demo/files/Starter notes.pdf"));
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
    scenario("start_window a " + arguments() +
             "\ntype_in a 'Killed before saving'\nwait_for_capture_text 'Killed before saving'" +
             "\nkill_window a\nrun_program b --vault " + quoted(vault) + " --text 'Second start' --save-when-loaded");
    ASSERT_EQ(status("b"), 0) << why() << recorded("b.stderr");
    EXPECT_EQ(inNotes("Killed before saving"), 1u);
    EXPECT_EQ(inNotes("Second start"), 1u);
    EXPECT_EQ(capturesInInbox(), 0u);
}

TEST_F(ShareProgramRun, AHeldCaptureWaitsAndTwoWindowsSavingTogetherFileOneNoteEach) {
    scenario("start_window a " + arguments() +
             "\ntype_in a 'Held by the first window'\nwait_for_capture_text 'Held by the first window'" +
             "\nrun_program b --vault " + quoted(vault) + " --text 'From a second start' --save-when-loaded" + "\nls " +
             quoted(inbox()) + " >\"$out/inbox-after-b\"" + "\nstart_window c " + arguments() +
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
             "\nmv \"$folder\" \"$folder.moved\" && touch \"$folder\"" +
             "\nkey_in a ctrl+Return\nkey_in a Escape\nfinish a");
    EXPECT_EQ(status("a"), 2) << why();
    EXPECT_EQ(recorded("a.stdout"), "");
    EXPECT_EQ(savedSignals(), 0u) << recorded("dbus");
    EXPECT_EQ(vaultListing(), before);
}

// The remark field takes text pasted from another program through the X clipboard, and what is
// copied or cut there reaches other programs.
TEST_F(ShareProgramRun, TheRemarkPastesFromAndCopiesAndCutsToOtherPrograms) {
    if (!testing::runCommand("command -v xclip").succeeded) GTEST_SKIP() << "xclip is needed";
    scenario("start_window a " + arguments() +
             "\nprintf 'Pasted from outside \\360\\237\\215\\236' | xclip -selection clipboard" +
             "\nkey_in a ctrl+v\nwait_for_capture_text 'Pasted from outside'\ntype_in a ' and typed'" +
             "\nwait_for_capture_text 'and typed'" +
             // The clipboard is emptied before each copy, and read once it holds the copied text.
             "\nprintf '' | xclip -selection clipboard\nkey_in a ctrl+a\nkey_in a ctrl+c" +
             "\nwait_until \"xclip -o -selection clipboard 2>/dev/null | grep -qF 'and typed'\"" +
             "\nxclip -o -selection clipboard >\"$out/copied\"" +
             "\nprintf '' | xclip -selection clipboard\nkey_in a ctrl+a\nkey_in a ctrl+x" +
             "\nwait_until \"xclip -o -selection clipboard 2>/dev/null | grep -qF 'and typed'\"" +
             "\nxclip -o -selection clipboard >\"$out/cut\"" +
             "\nwait_until \"! grep -qsF 'and typed' '$inbox'/*/capture.json\"\nkey_in a Escape\nfinish a");
    EXPECT_EQ(status("a"), 2) << why();
    EXPECT_EQ(recorded("copied"), "Pasted from outside \xF0\x9F\x8D\x9E and typed") << why();
    EXPECT_EQ(recorded("cut"), "Pasted from outside \xF0\x9F\x8D\x9E and typed") << why();
}

TEST_F(ShareProgramRun, ScreenshotIsTheWholeSheet) {
    const auto shot = out / "sheet.png";
    const auto command = environment() + "xvfb-run -a " + program() + " --vault " + quoted(vault) + " --request " +
                         request() + " --save-when-loaded --screenshot " + quoted(shot);
    const auto run = testing::runCommand(command);
    ASSERT_TRUE(run.succeeded) << run.output;
    const auto size = testing::runCommand(
        "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(24); print(*struct.unpack('>II', d[16:24]))\" " +
        quoted(shot));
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
        const auto run = testing::runCommand(environment() + "QT_QPA_PLATFORM=offscreen " + program() + " " +
                                             arguments + " 2>" + quoted(out / "err") + "; echo $?");
        EXPECT_EQ(run.output, "1\n") << arguments;
        const auto error = readFile(out / "err");
        EXPECT_TRUE(error.starts_with("TovuShare: ") && error.ends_with(".\n") &&
                    std::count(error.begin(), error.end(), '\n') == 1)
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
    const auto probe =
        testing::runCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                            quoted(folder / "mic.aac"));
    EXPECT_EQ(probe.output, "aac,48000,1\n");

    const auto note = readFile(vault / "Sourdough starter basics.md");
    EXPECT_TRUE(note.starts_with("---\nsource_recording: Recordings/" + folder.filename().string() + "\n---\n"))
        << note;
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
    ASSERT_TRUE(testing::runCommand("espeak-ng -v en-us -s 130 -w " + quoted(out / "said.wav") +
                                    " 'Please call me back tomorrow morning'")
                    .succeeded);
    scenario("start_sound\nstart_window a " + arguments() + "\nrecord_in a" + "\nfeed_audio -i " +
             quoted(out / "said.wav") + " -af adelay=500,apad=pad_dur=1\nkey_in a ctrl+Return\nfinish a" + "\nls " +
             quoted(inbox()) + " >\"$out/inbox-after-a\"" + "\nrm " + quoted(vault / "Recordings") +
             "\nrun_program b --vault " + quoted(vault) + " --text 'Second start' --save-when-loaded\nstop_sound");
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
    if (!testing::runCommand("command -v desktop-file-validate").succeeded)
        GTEST_SKIP() << "desktop-file-validate is needed";
    const auto run = testing::runCommand("desktop-file-validate " +
                                         quoted(sourceDir() / "apps/TovuShare/TovuShare.desktop") + " 2>&1");
    EXPECT_TRUE(run.succeeded) << run.output;
    EXPECT_EQ(run.output, "");
}

// Starts of the program offscreen, each as another login would run it: its own home, XDG folders
// and runtime folder, so that nothing but the vault is shared between them.
class ShareProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        vault = root.path() / "Vault";
        fs::create_directories(vault);
    }

    fs::path home(int login) const { return root.path() / ("home" + std::to_string(login)); }

    std::string environment(int login) const {
        const auto at = home(login);
        return "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quoted(at) + " XDG_DATA_HOME=" + quoted(at / "data") +
               " XDG_CONFIG_HOME=" + quoted(at / "config") + " XDG_CACHE_HOME=" + quoted(at / "cache") +
               " XDG_STATE_HOME=" + quoted(at / "state") + " XDG_RUNTIME_DIR=" + quoted(at / "runtime") +
               " QT_QPA_PLATFORM=offscreen ";
    }

    void prepare(int login) const {
        fs::create_directories(home(login) / "runtime");
        fs::permissions(home(login) / "runtime", fs::perms::owner_all);
    }

    // The share window's remembered choice: an addition to the note at `path` of the vault `id`.
    void rememberNote(int login, const std::string& path, const platform::Uuid& id) const {
        const nlohmann::json choice = {
            {"mode", "note"}, {"note", {{"path", {{"_0", path}}}}}, {"vaultID", id.uuidString()}};
        const auto text = choice.dump();
        const auto encoded = QByteArray::fromStdString(text).toBase64().toStdString();
        const auto folder = home(login) / "config/tovu/preferences";
        fs::create_directories(folder);
        std::ofstream(folder / "Q3XK7PZ2MV.app.tovu.json")
            << nlohmann::json{{"shareSheetCaptureChoice", {{"$data", encoded}}}}.dump();
    }

    fs::path inbox(int login) const { return home(login) / "data/Q3XK7PZ2MV.app.tovu/ShareInbox"; }

    // One start that saves once loaded; its exit status, with what it printed in out/<name>.*.
    // `variables` ("NAME=value ...") are added to the environment.
    std::string start(int login, const std::string& name, const std::string& arguments,
                      const std::string& variables = "") const {
        return environment(login) + variables + " " + program() + " --vault " + quoted(vault) + " " + arguments +
               " --save-when-loaded >" + quoted(root.path() / (name + ".out")) + " 2>" +
               quoted(root.path() / (name + ".err"));
    }
    int run(int login, const std::string& name, const std::string& arguments, const std::string& variables = "") const {
        prepare(login);
        const auto result = testing::runCommand(start(login, name, arguments, variables) + "; echo $?");
        return std::atoi(result.output.c_str());
    }
    // The peak resident memory of one start of login 0 that saves once loaded, in KiB.
    long peakKiB(const std::string& arguments) const {
        const auto measured =
            testing::runCommand(environment(0) + "/usr/bin/time -f %M " + program() + " --vault " + quoted(vault) +
                                " " + arguments + " --save-when-loaded 2>&1 >/dev/null | tail -1");
        return std::atol(measured.output.c_str());
    }
    std::string printed(const std::string& name, const char* stream = ".err") const {
        return readFile(root.path() / (name + stream));
    }
    // A text share and a document share with a remark file, and neither loads any of `libraries`:
    // the loader's own report of the files it opened is read.
    void expectSharesLoadNone(std::initializer_list<const char*> libraries) {
        std::ofstream(root.path() / "Receipt.pdf") << "%PDF-1.4\n%%EOF\n";
        const std::pair<const char*, std::string> shares[] = {
            {"text", "--text 'A line worth keeping'"},
            {"document", quoted(root.path() / "Receipt.pdf") + " --text 'Keep this for the tax return'"},
        };
        for (const auto& [name, arguments] : shares) {
            SCOPED_TRACE(name);
            ASSERT_EQ(run(0, name, arguments, "LD_DEBUG=files"), 0) << printed(name);
            const auto loaded = printed(name);
            ASSERT_NE(loaded.find("libQt6Core"), std::string::npos) << "the loader reported nothing";
            for (const char* library : libraries) {
                EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
            }
        }
    }

    std::vector<fs::path> notes() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(vault)) {
            if (entry.path().extension() == ".md") found.push_back(entry.path());
        }
        return found;
    }

    testing::TemporaryDirectory root;
    fs::path vault;
};

// Eight windows of eight logins add to one note at the same moment, four times over. Every remark
// ends up in the note or, where one window replaced text it had not read, in a conflict copy that
// the window reported; none is lost. Once with the vault's own write lock, and once in a vault
// whose state folder cannot hold it, where only the check of what each replacement swapped out
// keeps the remarks.
TEST_F(ShareProcesses, EightLoginsAddingToOneNoteAtOnceLoseNoRemark) {
    struct Case {
        const char* name;
        bool stateFolderUsable;
    };
    for (const Case& scenario : {Case{"lock in the vault", true}, Case{"no state folder", false}}) {
        SCOPED_TRACE(scenario.name);
        fs::remove_all(vault);
        fs::create_directories(vault);
        std::ofstream(vault / "Shared.md") << "Start\n";
        platform::Uuid id = platform::Uuid::random();
        if (scenario.stateFolderUsable) {
            fs::create_directories(vault / ".tovu");
            std::ofstream(vault / ".tovu/vault-id") << id.uuidString();
        } else {
            std::ofstream(vault / ".tovu") << "not a folder\n";
            id = VaultIdentity::ofPath(platform::standardizedPath(vault).string());
        }
        constexpr int logins = 8;
        constexpr int rounds = 4;
        for (int login = 0; login < logins; ++login) {
            prepare(login);
            rememberNote(login, "Shared.md", id);
        }
        std::string script;
        for (int round = 0; round < rounds; ++round) {
            for (int login = 0; login < logins; ++login) {
                const auto name =
                    std::string(scenario.name).substr(0, 4) + std::to_string(round) + "-" + std::to_string(login);
                script +=
                    "(" +
                    start(login, name, "--text 'Remark " + std::to_string(round) + "." + std::to_string(login) + "'") +
                    "; echo $? >" + quoted(root.path() / (name + ".status")) + ") &\n";
            }
            script += "wait\n";
        }
        std::ofstream(root.path() / "all.sh") << script;
        testing::runCommand("bash " + quoted(root.path() / "all.sh"));

        const auto note = readFile(vault / "Shared.md");
        std::set<std::string> copies;
        std::string everything = note;
        for (const auto& file : notes()) {
            if (file.filename() == "Shared.md") continue;
            copies.insert(file.filename().string());
            everything += readFile(file);
        }
        std::set<std::string> reported;
        const std::regex keptIn("kept in (.*)\\.\n");
        for (int round = 0; round < rounds; ++round) {
            for (int login = 0; login < logins; ++login) {
                const auto name =
                    std::string(scenario.name).substr(0, 4) + std::to_string(round) + "-" + std::to_string(login);
                EXPECT_EQ(printed(name, ".status"), "0\n") << name << ": " << printed(name);
                const auto remark = "Remark " + std::to_string(round) + "." + std::to_string(login);
                EXPECT_NE(everything.find(remark), std::string::npos) << remark << " is lost:\n" << note;
                const auto errors = printed(name);
                for (std::sregex_iterator match(errors.begin(), errors.end(), keptIn), end; match != end; ++match) {
                    reported.insert(fs::path((*match)[1].str()).filename().string());
                }
            }
        }
        EXPECT_TRUE(note.starts_with("Start\n")) << note;
        // Every copy was told of by the window that wrote over the text it keeps. Without the
        // vault's lock one write may keep two (a change it read, and one that landed after), of
        // which its outcome names the first.
        if (scenario.stateFolderUsable) {
            EXPECT_EQ(copies, reported);
        } else {
            EXPECT_TRUE(std::includes(copies.begin(), copies.end(), reported.begin(), reported.end()));
        }
    }
}

// A capture cut short at any moment of its filing (the process killed) leaves nothing behind once
// the next start has run: no partial copy in the attachments, no attachment that no note embeds,
// no capture folder without its record; every attachment is whole and every embed finds its file.
TEST_F(ShareProcesses, KillsDuringFilingLeaveNothingBehindAfterTheNextStart) {
    prepare(0);
    const auto shared = root.path() / "big.bin";
    testing::runCommand("head -c 24000000 /dev/urandom >" + quoted(shared));
    for (int kill = 0; kill < 14; ++kill) {
        const auto delay = 0.15 + 0.1 * kill;
        testing::runCommand("(" + start(0, "killed", quoted(shared)) + ") & pid=$!; sleep " + std::to_string(delay) +
                            "; pkill -KILL -P $pid; kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null");
    }
    ASSERT_EQ(run(0, "next", "--text 'The next start'"), 0) << printed("next");

    std::size_t referenced = 0;
    std::string allNotes;
    for (const auto& note : notes()) allNotes += readFile(note);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(vault / "Attachments", error)) {
        const auto name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".incoming-")) << name;
        EXPECT_NE(allNotes.find("![[Attachments/" + name + "]]"), std::string::npos)
            << name << " is embedded by no note";
        EXPECT_EQ(fs::file_size(entry.path()), 24000000u) << name;
        referenced += 1;
    }
    const std::regex embed("!\\[\\[Attachments/([^\\]]*)\\]\\]");
    for (std::sregex_iterator match(allNotes.begin(), allNotes.end(), embed), end; match != end; ++match) {
        EXPECT_TRUE(fs::exists(vault / "Attachments" / (*match)[1].str())) << (*match)[1].str();
    }
    EXPECT_GT(referenced, 0u);
    for (const auto& entry : fs::directory_iterator(inbox(0), error)) {
        if (!entry.is_directory() || entry.path().filename().string().starts_with('.')) continue;
        EXPECT_TRUE(fs::exists(entry.path() / "capture.json")) << entry.path();
    }
}

// A file of any kind, text kinds included, is filed as an attachment of the note.
TEST_F(ShareProcesses, TextKindFilesAreFiledAsAttachments) {
    for (const char* name : {"notes.txt", "plan.md", "page.html", "data.json"}) {
        const auto file = root.path() / name;
        std::ofstream(file) << "content of " << name << "\n";
        ASSERT_EQ(run(0, name, quoted(file)), 0) << name << ": " << printed(name);
        EXPECT_EQ(readFile(vault / "Attachments" / name), std::string("content of ") + name + "\n") << name;
        const auto line = printed(name, ".out");
        const auto notePath = line.substr(line.find(' ', 6) + 1, line.size() - line.find(' ', 6) - 2);
        EXPECT_NE(readFile(vault / notePath).find(std::string("![[Attachments/") + name + "]]"), std::string::npos)
            << notePath;
    }
}

// A gibibyte of a sparse file goes into the vault in bounded memory and stays sparse: the peak
// resident memory of its filing is that of a filing of a few bytes (the program's own, which an
// unoptimised build puts near 70 MiB), not more by the file's size.
TEST_F(ShareProcesses, ASparseGibibyteIsFiledInBoundedMemoryWithItsHolesKept) {
    const auto shared = root.path() / "disk.img";
    testing::runCommand("truncate -s 1G " + quoted(shared) + " && printf start | dd of=" + quoted(shared) +
                        " conv=notrunc status=none && printf end | dd of=" + quoted(shared) +
                        " bs=1 seek=1073741000 conv=notrunc status=none");
    const auto small = root.path() / "small.img";
    std::ofstream(small) << "start";
    prepare(0);
    const long few = peakKiB(quoted(small));
    const long gibibyte = peakKiB(quoted(shared));
    ASSERT_GT(few, 0);
    EXPECT_LT(gibibyte - few, 8 * 1024) << "KiB more at the peak for a GiB (" << gibibyte
                                        << " KiB) than for five bytes (" << few << " KiB)";
    const auto copy = vault / "Attachments/disk.img";
    ASSERT_EQ(fs::file_size(copy), 1073741824u);
    struct stat status {};
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, 1024 * 1024) << "bytes on disk";
    const auto ends =
        testing::runCommand("head -c 5 " + quoted(copy) + "; tail -c +1073741001 " + quoted(copy) + " | head -c 3");
    EXPECT_EQ(ends.output, "startend");
}

// A shared text of five megabytes goes through request, capture, note and search index: the
// program holds a bounded number of its copies at once and gives each back after its use, so it
// peaks a few copies above a short text's run, and the note quotes it whole.
TEST_F(ShareProcesses, AFiveMegabyteSharedTextIsFiledWithFewCopiesOfItAtOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory on purpose";
#endif
    // Prose of a small vocabulary, as a chapter is: the search index's share of the peak grows with
    // the distinct words, which this test does not measure.
    const char* words[] = {"the", "share", "window", "files", "text", "into", "a", "vault", "of", "notes", "and"};
    std::string text = "Opening line of a long shared chapter.\n";
    for (unsigned word = 0; text.size() < 5'000'000; ++word) {
        text += words[(word * 7 + word / 11) % std::size(words)];
        text += word % 14 == 13 ? ".\n" : " ";
    }
    text += "Closing line.\n";
    const auto request = [&](const std::string& name, const std::string& shared) {
        const auto file = root.path() / name;
        std::ofstream(file)
            << nlohmann::json{{"items", {{{"attachments", {{{"type", "text"}, {"text", shared}}}}}}}}.dump();
        return file;
    };
    const auto shortRequest = request("short.json", "A short shared text");
    const auto longRequest = request("long.json", text);
    prepare(0);
    const long few = peakKiB("--request " + quoted(shortRequest));
    const long five = peakKiB("--request " + quoted(longRequest));
    ASSERT_GT(few, 0);
    // About three copies of the text while it is indexed (the note's text, the full-text row and
    // its record) and the search index's pages: one more copy held across the filing (the
    // capture's, the window's, the search document's, say), or the index's page cache keeping
    // every page of the note, goes over.
    EXPECT_LT(five - few, 18 * 1024) << "KiB more at the peak for five megabytes (" << five << " KiB) than for a line ("
                                     << few << " KiB)";
    std::string filed;
    for (const auto& note : notes()) {
        const auto body = readFile(note);
        if (body.size() > text.size()) filed = body;
    }
    ASSERT_FALSE(filed.empty()) << "no note holds the long text";
    EXPECT_TRUE(filed.starts_with("> Opening line of a long shared chapter.\n> ")) << filed.substr(0, 80);
    EXPECT_EQ(std::count(filed.begin(), filed.end(), '>'), std::count(text.begin(), text.end(), '\n'));
}

// A share without sound (a text, a document with a remark) loads none of the sound, audio-file and
// speech libraries: they cost every start tens of milliseconds and megabytes.
TEST_F(ShareProcesses, AShareWithoutSoundLoadsNoAudioLibrary) {
    expectSharesLoadNone(
        {"libavformat", "libavcodec", "libavutil", "libswresample", "libpulse", "libpocketsphinx", "libopenblas"});
}

// Neither does a share that reads no address load the network library, nor the libraries it brings
// (TLS, Kerberos, LDAP, SSH): they come with the first address read or fetched.
TEST_F(ShareProcesses, AShareWithoutAnAddressLoadsNoNetworkLibrary) {
    expectSharesLoadNone({"libcurl", "libgnutls", "libkrb5", "libldap", "libssh2", "libnghttp2"});
}

// Installed to a prefix, the program is what the desktop offers for text files, and its entry
// starts the installed program wherever the prefix is.
TEST(ShareInstall, AnInstalledProgramIsOfferedForTheKindsItTakes) {
    if (!testing::runCommand("command -v gio").succeeded) GTEST_SKIP() << "gio is needed";
    testing::TemporaryDirectory root;
    const auto build = fs::path(TOVU_SHARE_PROGRAM_BUILT).parent_path().parent_path().parent_path();
    const auto prefix = root / "prefix";
    const auto install =
        testing::runCommand("cmake --install " + quoted(build) + " --prefix " + quoted(prefix) + " 2>&1");
    ASSERT_TRUE(install.succeeded) << install.output;
    EXPECT_TRUE(fs::exists(prefix / "bin/TovuShare"));
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/app.tovu.share.svg"));
    const auto entry = readFile(prefix / "share/applications/TovuShare.desktop");
    EXPECT_NE(entry.find("Exec=" + (prefix / "bin/TovuShare").string() + " %F"), std::string::npos) << entry;
    for (const char* kind : {"text/plain", "text/markdown", "image/png", "application/pdf", "video/mp4"}) {
        const auto offered =
            testing::runCommand("env -i HOME=" + quoted(root.path()) + " XDG_DATA_HOME=" + quoted(prefix / "share") +
                                " XDG_DATA_DIRS=" + quoted(root / "none") +
                                " XDG_CONFIG_HOME=" + quoted(root / "config") + " gio mime " + kind + " 2>&1");
        EXPECT_NE(offered.output.find("TovuShare.desktop"), std::string::npos) << kind << ": " << offered.output;
    }
}

}  // namespace
}  // namespace tovu
