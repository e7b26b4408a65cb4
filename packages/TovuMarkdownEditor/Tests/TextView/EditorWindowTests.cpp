#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovu {
namespace {

// The editor in a real window under Xvfb, typed into by xdotool: the note file follows each edit.
TEST(EditorWindow, KeysTypedIntoTheWindowReachTheNoteFile) {
    if (!testing::runCommand("command -v xvfb-run && command -v xdotool").succeeded)
        GTEST_SKIP() << "xvfb-run or xdotool is missing";
    testing::TemporaryDirectory dir;
    const auto note = dir.path() / "note.md";
    std::ofstream(note) << "# Shopping\n\n";
    const auto out = dir.path() / "out";
    const std::string wanted = "# Shopping\n\n\t- **eggs**\n- milk";
    const auto expected = dir.path() / "expected.md";
    std::ofstream(expected) << wanted;
    const auto script = dir.path() / "type.sh";
    std::ofstream(script) << "'" << TOVU_EDITOR_WINDOW << "' --edit '" << note.string() << "' > '" << out.string()
                          << "' 2>/dev/null & pid=$!\n"
                          << "for i in $(seq 100); do grep -q ready '" << out.string()
                          << "' && break; sleep 0.1; done\n"
                          << "w=$(xdotool search --sync --name tovu-editor-window | head -1)\n"
                          << "xdotool windowfocus --sync $w; sleep 0.3\n"
                          << "xdotool type --delay 40 -- '- milk'; xdotool key --delay 80 Return\n"
                          << "xdotool type --delay 40 'eggs'; xdotool key --delay 80 Tab ctrl+b alt+Up ctrl+f\n"
                          // A loaded machine may take a while over the keys: wait for the text
                          // they should make (at most ten seconds), then a little for Ctrl+F.
                          << "for i in $(seq 100); do cmp -s '" << note.string() << "' '" << expected.string()
                          << "' && break; sleep 0.1; done\n"
                          << "sleep 0.5; kill $pid; wait $pid\n";
    const auto run = testing::runCommand("env QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' sh '" +
                                         script.string() + "' 2>&1");
    std::ifstream in(note);
    std::stringstream text;
    text << in.rdbuf();
    // Return continued the list, Tab nested the item, Ctrl+B made its word bold, Alt+Up moved its
    // line above the first item; Ctrl+F changed nothing.
    EXPECT_EQ(text.str(), wanted) << run.output;
}

}  // namespace
}  // namespace tovu
