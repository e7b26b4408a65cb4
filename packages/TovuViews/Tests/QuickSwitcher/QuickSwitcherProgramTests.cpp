/*
 * Runs the quick switcher program as a separate process on an Xvfb display and checks what it does
 * to a vault of notes. The test fills a temporary home, writes a shell script that starts the
 * program and sends it keys, and waits for that script to end. Only then does it read the
 * program's output, one JSON object per line, and compare it and the files on disk with what the
 * keys should have caused.
 */
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Inside single quotes the shell takes each character literally except the quote itself, so a
// quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
    std::string result = "'";
    for (const char c : path.string()) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The program in a private home on a virtual display, driven by xdotool as a person types.
TEST(QuickSwitcherProgram, TypedKeysOpenAndCreateNotesInsideTheVault) {
    if (!testing::runCommand("command -v xvfb-run && command -v xdotool").succeeded)
        GTEST_SKIP() << "xvfb-run and xdotool are needed";
    testing::TemporaryDirectory home;
    const fs::path vault = home / "Vault";
    testing::writeFile(vault / "Plan.md", "plan\n");
    testing::writeFile(vault / "Projects/Planning.md", "planning\n");
    testing::writeFile(vault / "Ideas.md", "ideas\n");
    const auto now = fs::file_time_type::clock::now();
    // Typing "pla" fits both Plan.md and Projects/Planning.md. Planning is two hours newer, and
    // the checks below expect it as the chosen row.
    fs::last_write_time(vault / "Plan.md", now - std::chrono::hours(3));
    fs::last_write_time(vault / "Projects/Planning.md", now - std::chrono::hours(1));
    fs::last_write_time(vault / "Ideas.md", now - std::chrono::hours(2));
    // A note that is a link to a file outside the vault: the store does not list it, and typing its
    // name offers a new note instead.
    testing::writeFile(home / "outside.txt", "private\n");
    fs::create_symlink("../outside.txt", vault / "secret.md");
    for (const char* folder : {"data", "config", "cache", "state", "runtime"}) fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path out = home / "out.jsonl";
    const fs::path script = home / "drive.sh";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before bash reads it. In the script, step focuses the window again before each action;
    // windowactivate needs a window manager, so its errors are dropped and windowfocus does the
    // work without one.
    std::ofstream(script) << "set -u\n"
                          << TOVU_QUICK_SWITCHER_PROGRAM << " " << quoted(vault) << " > " << quoted(out) << " 2> "
                          << quoted(home / "err.txt") << " &\n"
                          << "program=$!\n"
                          << "window=$(xdotool search --sync --onlyvisible --name 'Quick switcher' | head -1)\n"
                          << "sleep 1.5\n"
                          << "step() { xdotool windowactivate --sync \"$window\" 2>/dev/null; xdotool windowfocus "
                             "--sync \"$window\"; \"$@\"; sleep 0.6; }\n"
                          << "step xdotool type --delay 40 'pla'\n"
                          << "step xdotool key Return\n"
                          << "step xdotool type --delay 40 '../x'\n"
                          << "step xdotool key shift+Return\n"
                          << "step xdotool type --delay 40 'ideas'\n"
                          << "step xdotool key ctrl+Return\n"
                          << "step xdotool type --delay 40 '>new'\n"
                          << "step xdotool key ctrl+1\n"
                          << "step xdotool type --delay 40 'secret'\n"
                          << "step xdotool key Return\n"
                          << "kill $program\nwait $program\necho \"exit $?\" > " << quoted(home / "status") << "\n";
    // The outer session's display variables are removed and Qt is held to xcb, so that the window
    // opens on the display xvfb-run provides.
    const std::string environment =
        "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quoted(home.path()) + " XDG_DATA_HOME=" + quoted(home / "data") +
        " XDG_CONFIG_HOME=" + quoted(home / "config") + " XDG_CACHE_HOME=" + quoted(home / "cache") +
        " XDG_STATE_HOME=" + quoted(home / "state") + " XDG_RUNTIME_DIR=" + quoted(home / "runtime") +
        " QT_QPA_PLATFORM=xcb ";
    testing::runCommand(environment + "xvfb-run -a -s '-screen 0 1024x768x24' bash " + quoted(script) + " > " +
                        quoted(home / "log.txt") + " 2>&1");

    std::vector<nlohmann::json> lines;
    std::ifstream in(out);
    // A line that is not valid JSON makes parse throw, which fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    std::ostringstream why;
    for (const auto& line : lines) why << line.dump() << "\n";
    why << testing::readFile(home / "err.txt") << testing::readFile(home / "log.txt");
    const std::string root = fs::canonical(vault).string();
    // Compares whole objects: an extra or missing key is a mismatch, while the order of keys does
    // not matter.
    const auto has = [&](const nlohmann::json& wanted) {
        for (const auto& line : lines) {
            if (line == wanted) return true;
        }
        return false;
    };
    EXPECT_TRUE(has({{"row", "note:" + root + "|Projects/Planning.md"}, {"opening", "here"}})) << why.str();
    // The 9 bytes are "planning" and its newline, which shows that the note's content was read.
    EXPECT_TRUE(has({{"opened", "Projects/Planning.md"}, {"vault", root}, {"bytes", 9}})) << why.str();
    EXPECT_TRUE(has({{"row", "create:../x"}, {"opening", "here"}})) << why.str();
    EXPECT_TRUE(has({{"row", "note:" + root + "|Ideas.md"}, {"opening", "newTab"}})) << why.str();
    EXPECT_TRUE(has({{"row", "command:newNote"}, {"opening", "here"}})) << why.str();
    EXPECT_TRUE(has({{"command", "newNote"}})) << why.str();
    for (const auto& line : lines) {
        // The contains check must come first, since reading a missing key of a const object is
        // undefined.
        EXPECT_FALSE(line.contains("opened") && line["opened"] == "secret.md") << why.str();
        // "private" and its newline are 8 bytes, a length none of the vault's own notes has, so
        // this catches the link's target being opened under another name.
        EXPECT_FALSE(line.contains("bytes") && line["bytes"] == 8) << why.str();
    }
    EXPECT_EQ(testing::readFile(home / "outside.txt"), "private\n");
    std::string created;
    for (const auto& line : lines) {
        if (line.contains("created") && created.empty()) created = line["created"].get<std::string>();
    }
    // Must stop here when nothing was created: an empty name would make the path below the vault
    // folder itself, which exists.
    ASSERT_FALSE(created.empty()) << why.str();
    EXPECT_EQ(created.find('/'), std::string::npos) << created;
    EXPECT_TRUE(fs::exists(vault / created)) << created;
    // No note appeared anywhere outside the vault.
    std::vector<std::string> outside;
    // The loop holds the iterator itself because only the iterator, not its entry, can be told to
    // stay out of the vault.
    for (auto entry = fs::recursive_directory_iterator(home.path()); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (entry->path() == vault) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->path().extension() == ".md") outside.push_back(entry->path().string());
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(outside.empty()) << outside.front();
    // The program ended by the script's SIGTERM (128 + 15), not by a crash, a sanitizer's report
    // or a kill from outside.
    EXPECT_EQ(testing::readFile(home / "status"), "exit 143\n") << why.str();
    // With no session bus in its private home it started none: a bus started under X11 leaves
    // its address in ~/.dbus.
    EXPECT_FALSE(fs::exists(home / ".dbus")) << why.str();
}

}  // namespace
}  // namespace tovu
