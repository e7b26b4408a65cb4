// The editor view's text-level paths beside their peers: the changed lines of a 100,000-line note
// beside GNU diff on the same two files, and a one-line outside change of a note holding 50 folded
// tables (computed and applied through the session) beside QPlainTextEdit::setPlainText of the new
// text. Each prints speed-up = peer time / ours.
#include "PeerRatio.h"

#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"
#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point started) { return std::chrono::duration<double>(Clock::now() - started).count(); }

void ChangedLinesBesideGnuDiff(benchmark::State& state) {
    std::mt19937 random(11);
    std::u16string older, newer;
    for (int i = 0; i < 100000; ++i) {
        const std::u16string line =
            u"line " + platform::toUTF16(std::to_string(i)) + u" of the note, with some words\n";
        older += line;
        if (random() % 1000 == 0) newer += u"a new line " + platform::toUTF16(std::to_string(i)) + u"\n";
        if (random() % 1000 != 1) newer += line;
    }
    const auto folder = std::filesystem::temp_directory_path() / "tovu-bench-editor-view";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "old") << platform::toUTF8(older);
    std::ofstream(folder / "new") << platform::toUTF8(newer);
    const std::string diff = "diff --old-line-format='' --unchanged-line-format='' --new-line-format='%dn %L' '" +
                             (folder / "old").string() + "' '" + (folder / "new").string() + "' > /dev/null";
    std::size_t recorded = 0;
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const auto started = Clock::now();
            recorded = MarkdownChangedLines::between(older, newer).lines().size();
            return since(started);
        },
        [&] {
            const auto started = Clock::now();
            // diff exits 1 when the files differ.
            [[maybe_unused]] const int status = std::system(diff.c_str());
            return since(started);
        });
    state.counters["speedup"] = peer / ours;
    state.counters["recorded"] = static_cast<double>(recorded);
}
BENCHMARK(ChangedLinesBesideGnuDiff)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_editor_view";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void OutsideChangeWithFoldedTablesBesideSetPlainText(benchmark::State& state) {
    application();
    std::u16string note;
    for (int t = 0; t < 50; ++t) {
        note += u"## Section " + platform::toUTF16(std::to_string(t)) + u"\n\n";
        for (int p = 0; p < 20; ++p)
            note += u"Some paragraph text that goes on for a while in this section of the note.\n\n";
        note += u"| name | value | note |\n|---|---:|---|\n";
        for (int r = 0; r < 10; ++r) note += u"| row " + platform::toUTF16(std::to_string(r)) + u" | 42 | text |\n";
        note += u"\n";
    }
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    NativeMarkdownTextView editor;
    editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::ViewHost host;
    host.setRootView(editor.makeView(*coordinator));
    QPlainTextEdit peerEditor;
    peerEditor.setPlainText(QString::fromStdU16String(note));
    int round = 0;
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            std::u16string next = editor.session->snapshot();
            const std::size_t at = next.find(u"Some paragraph", next.size() / 2);
            next.insert(at, u"edited " + platform::toUTF16(std::to_string(round++)) + u" ");
            const auto started = Clock::now();
            const auto edit = MarkdownExternalChange::edit(*editor.session->textStorage(), next);
            if (!edit || !editor.session->applyExternalEdit(edit->range, edit->replacement))
                state.SkipWithError("the edit did not apply");
            queue.runDue();
            return since(started);
        },
        [&] {
            std::u16string next = note;
            next.insert(next.size() / 2, u"edited ");
            const QString text = QString::fromStdU16String(next);
            const auto started = Clock::now();
            peerEditor.setPlainText(text);
            return since(started);
        });
    state.counters["speedup"] = peer / ours;
}
BENCHMARK(OutsideChangeWithFoldedTablesBesideSetPlainText)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
