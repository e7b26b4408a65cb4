#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchQuery.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    fs::path path = dir ? fs::path(dir) : fs::temp_directory_path() / "tovu-screenshots";
    fs::create_directories(path);
    return path;
}

// The editor window on a note of a vault, in a private home on a virtual display, driven by a
// shell script of xdotool keys as a person would type. No window manager runs under Xvfb, so the
// window is given the focus by hand before keys go to it.
class EditorWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::runCommand("command -v xvfb-run && command -v xdotool && command -v xclip").succeeded)
            GTEST_SKIP() << "xvfb-run, xdotool or xclip is missing";
        vault = home.path() / "Vault";
        fs::create_directories(vault / ".tovu");
        note = vault / "Shopping.md";
        out = home.path() / "out";
        fs::create_directories(home.path() / "runtime");
        fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    }

    // Runs `steps` with the window started on the note and focused; `$w` is its window, `$out`
    // what it printed. The script ends it with SIGTERM, which closes it as its window would.
    std::string run(const std::string& steps, const std::string& arguments = "") {
        const auto script = home.path() / "steps.sh";
        std::ofstream(script) << "out=" << quoted(out) << "\nnote=" << quoted(note) << "\n"
                              << "wait_for() { for i in $(seq 300); do eval \"$1\" && return 0; sleep 0.05; done; "
                                 "echo \"timed out: $1\"; return 1; }\n"
                              << "edits() { grep -c '^edited$' \"$out\"; }\n"
                              << quoted(TOVU_EDITOR_WINDOW) << " --edit \"$note\" " << arguments << " >\"$out\" 2>"
                              << quoted(home.path() / "err") << " & pid=$!\n"
                              << "wait_for 'grep -q ^ready \"$out\"'\n"
                              << "w=$(xdotool search --sync --onlyvisible --name tovu-editor-window | head -1)\n"
                              << "xdotool windowfocus --sync $w; sleep 0.3\n"
                              << steps << "\nkill -TERM $pid; wait $pid; echo \"exit $?\"\n";
        const auto root = home.path();
        const std::string environment = "env HOME=" + quoted(root) + " XDG_DATA_HOME=" + quoted(root / "data") +
                                        " XDG_CONFIG_HOME=" + quoted(root / "config") +
                                        " XDG_CACHE_HOME=" + quoted(root / "cache") +
                                        " XDG_STATE_HOME=" + quoted(root / "state") +
                                        " XDG_RUNTIME_DIR=" + quoted(root / "runtime") + " QT_QPA_PLATFORM=xcb ";
        const std::string driven = testing::runCommand(environment + "xvfb-run -a -s '-screen 0 1280x1024x24' bash " +
                                                       quoted(script) + " 2>&1")
                                       .output;
        const std::string log = driven + "\n--- window:\n" + readFile(out) + readFile(home.path() / "err");
        // Closed by the SIGTERM as its window would be: not a crash, a sanitizer's report or a kill.
        EXPECT_NE(driven.find("exit 0\n"), std::string::npos) << log;
        return log;
    }

    // The notes of the vault other than the one edited.
    std::vector<fs::path> otherNotes() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(vault))
            if (entry.path().extension() == ".md" && entry.path() != note) found.push_back(entry.path());
        return found;
    }

    std::vector<SearchHit> search(const std::string& words) const {
        for (const auto& entry : fs::recursive_directory_iterator(home.path() / "data"))
            if (entry.path().filename() == "index-v1.sqlite")
                return SQLiteSearchIndex(entry.path(), SQLiteSearchIndex::Access::readingExisting)
                    .search(SearchQuery::parse(words), 5);
        return {};
    }

    testing::TemporaryDirectory home;
    fs::path vault;
    fs::path note;
    fs::path out;
};

TEST_F(EditorWindowRun, KeysTypedIntoTheWindowReachTheNoteFile) {
    writeFile(note, "# Shopping\n\n");
    const std::string wanted = "# Shopping\n\n\t- **eggs**\n- milk";
    const auto expected = home.path() / "expected.md";
    writeFile(expected, wanted);
    const auto log =
        run("xdotool type --delay 40 -- '- milk'; xdotool key --delay 80 Return\n"
            "xdotool type --delay 40 'eggs'; xdotool key --delay 80 Tab ctrl+b alt+Up ctrl+f\n"
            // A loaded machine may take a while over the keys: wait for the text they
            // should make, then a little for Ctrl+F.
            "wait_for \"cmp -s \\\"$note\\\" " +
                quoted(expected) + "\"; sleep 0.5",
            "--save-after 0.1");
    // Return continued the list, Tab nested the item, Ctrl+B made its word bold, Alt+Up moved its
    // line above the first item; Ctrl+F changed nothing.
    EXPECT_EQ(readFile(note), wanted) << log;
}

// Saves go through the vault's note store: a version of what was replaced is kept, the index
// finds the new words, a file changed outside while a save waited goes into a conflict copy
// first; a change outside while nothing waits shows in the window, and typing goes on from it.
TEST_F(EditorWindowRun, SavesGoThroughTheStoreWithAConflictCopyWhenTheFileChangedOutside) {
    writeFile(note, "# Shopping\n\n");
    const auto log =
        run("xdotool type --delay 30 'zebra'\nwait_for 'grep -q ^saved \"$out\"'\n"
            // Keys the window has taken, then a change outside before their save is written.
            "before=$(edits); xdotool type --delay 30 ' giraffe'\nwait_for '[ $(edits) -ge $((before + 8)) ]'\n"
            "printf 'Written outside\\n' > \"$note\"\n"
            "wait_for 'grep -q \"^saved over an outside change\" \"$out\"'\n"
            "cp \"$note\" \"$out.after-conflict\"\n"
            // Now nothing waits: the next change outside comes into the window.
            "printf 'Second outside\\n' > \"$note.new\"; mv \"$note.new\" \"$note\"\n"
            "wait_for 'grep -q ^reloaded \"$out\"'\n"
            "saves=$(grep -c ^saved \"$out\"); xdotool type --delay 30 'okapi'\n"
            "wait_for '[ $(grep -c ^saved \"$out\") -gt $saves ]'",
            "--save-after 1.5");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(readFile(out.string() + ".after-conflict"), "# Shopping\n\nzebra giraffe") << log;
    const auto copies = otherNotes();
    ASSERT_EQ(copies.size(), 1u) << log;
    EXPECT_TRUE(copies[0].filename().string().starts_with("Shopping (external change ")) << copies[0];
    EXPECT_EQ(readFile(copies[0]), "Written outside\n");
    EXPECT_NE(log.find("saved over an outside change: " + copies[0].filename().string()), std::string::npos) << log;
    EXPECT_EQ(readFile(note), "Second outside\nokapi") << log;

    // The history kept the texts the saves replaced, the outside ones among them.
    // The window's own history folder, as a program outside the tests keeps it.
    auto history = std::make_shared<NoteHistory>(
        vault, home.path() / "data/app.tovu.mac/history" / VaultIdentity::ofPath(vault.string()).uuidString(),
        std::nullopt, "tests");
    std::vector<std::string> kept;
    for (const auto& entry : history->listing("Shopping.md").entries) kept.push_back(history->text(entry));
    EXPECT_NE(std::find(kept.begin(), kept.end(), "Written outside\n"), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), "Second outside\n"), kept.end());

    const auto found = search("okapi");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relativePath, "Shopping.md");
    EXPECT_TRUE(search("giraffe").empty());
}

// Showing a note maps none of the media libraries, nor the modules that bring libvips and
// poppler: they cost tens of milliseconds of every start, and a note without media never uses
// them.
TEST_F(EditorWindowRun, AShownNoteMapsNoMediaLibrary) {
    writeFile(note, "# Shopping\n\n- milk\n");
    const auto log =
        run("grep -oE 'libvips|libpoppler|libavformat|libavcodec|libswscale|libpulse|libjavascriptcoregtk|"
            "libpocketsphinx|tovu-pictures|tovu-pdf' /proc/$pid/maps | sort -u | sed 's/^/mapped: /'\n"
            "grep -q '/libQt6Widgets' /proc/$pid/maps && echo 'maps read'");
    EXPECT_NE(log.find("maps read"), std::string::npos) << log;
    EXPECT_EQ(log.find("mapped: "), std::string::npos) << log;
}

// A note holding bytes that are not UTF-8 opens read-only with a notice, and no key changes a
// byte of it.
TEST_F(EditorWindowRun, ANoteThatIsNotUTF8OpensReadOnlyAndKeepsItsBytes) {
    const std::string bytes = "ok\n\xff\xfe bad \xc3\x28 end\n";
    writeFile(note, bytes);
    const auto shot = screenshotFolder() / "editor-window-read-only.png";
    const auto log =
        run("xdotool type --delay 30 'x'; xdotool key BackSpace Return ctrl+v; sleep 1.5\n"
            "import -window $w " +
                quoted(shot),
            "--save-after 0.1");
    EXPECT_EQ(readFile(note), bytes) << log;
    EXPECT_TRUE(otherNotes().empty());
    EXPECT_NE(log.find("read-only: This note holds bytes that are not UTF-8 text."), std::string::npos) << log;
    EXPECT_EQ(log.find("edited"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nsaved"), std::string::npos) << log;
}

// Copy, cut and paste reach other programs through the X clipboard, as each type the editor
// writes and reads: plain text, its own Markdown, and HTML that keeps bold and links for a word
// processor; HTML from another program arrives as Markdown.
TEST_F(EditorWindowRun, CopyCutAndPasteReachOtherProgramsInEveryType) {
    writeFile(note, "Buy **eggs** at [the shop](https://example.com/shop)\n");
    const auto log = run(
        // Copied: every type another program may ask for.
        "xdotool key ctrl+a ctrl+c; sleep 0.5\n"
        "xclip -o -selection clipboard -t TARGETS > \"$out.targets\"\n"
        "xclip -o -selection clipboard -t UTF8_STRING > \"$out.plain\"\n"
        "xclip -o -selection clipboard -t text/html > \"$out.html\"\n"
        "xclip -o -selection clipboard -t app.tovu.markdown > \"$out.markdown\"\n"
        // Cut: the text leaves the note and waits on the clipboard.
        "xdotool key ctrl+a ctrl+x; wait_for '[ ! -s \"$note\" ]'\n"
        "xclip -o -selection clipboard > \"$out.cut\"\n"
        // Pasted from another program: plain text, then HTML alone.
        "printf 'From outside \\360\\237\\221\\251\\342\\200\\215\\360\\237\\222\\273' | xclip -selection "
        "clipboard; sleep 0.3\n"
        "xdotool key ctrl+v Return; wait_for 'grep -q \"From outside\" \"$note\"'\n"
        "printf '<p>A <b>bold</b> <a href=\"https://example.org/\">link</a></p>' | xclip -selection clipboard -t "
        "text/html; sleep 0.3\n"
        "xdotool key ctrl+v; wait_for 'grep -q \"example.org\" \"$note\"'",
        "--save-after 0.1");
    const std::string targets = readFile(out.string() + ".targets");
    EXPECT_NE(targets.find("text/html"), std::string::npos) << targets << log;
    EXPECT_NE(targets.find("app.tovu.markdown"), std::string::npos) << targets;
    const std::string source = "Buy **eggs** at [the shop](https://example.com/shop)\n";
    EXPECT_EQ(readFile(out.string() + ".plain"), source) << log;
    EXPECT_EQ(readFile(out.string() + ".markdown"), source);
    const std::string html = readFile(out.string() + ".html");
    EXPECT_NE(html.find("<strong>eggs</strong>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"https://example.com/shop\">the shop</a>"), std::string::npos) << html;
    EXPECT_EQ(readFile(out.string() + ".cut"), source) << log;
    EXPECT_EQ(readFile(note),
              "From outside \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\nA **bold** [link](https://example.org/)")
        << log;
}

}  // namespace
}  // namespace tovu
