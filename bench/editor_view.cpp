// The editor view's paths beside their peers: the changed lines of a 100,000-line note beside GNU
// diff on the same two files; a one-line outside change of a note holding 50 folded tables
// (computed and applied through the session) beside QPlainTextEdit::setPlainText of the new text;
// and, in offscreen widgets with the same 1 MB note and the same keys, a keystroke to its styled
// paint and opening to the first styled paint, beside a QPlainTextEdit whose QSyntaxHighlighter
// colours headings, emphasis, code and links. Each prints speed-up = peer time / ours; the
// widget benchmarks time the main thread's CPU, pinned to two cores, and count each viewport's
// paints so that a paint timed is one that happened. A key's paint is the one each widget asked
// for after it, of the region it asked for, as the event loop would paint next.
#include "PeerRatio.h"
#include "tools/EditorPeerHighlighter.h"

#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"
#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"

#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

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
    // The open's styling of the rest of the note, a step a main-queue turn, is done before an
    // outside change comes (it takes a fraction of a second); it is not the change's work.
    while (coordinator->progressiveStyledThrough() < editor.session->textStorage()->length() && queue.runDue() > 0) {
    }
    if (coordinator->progressiveStyledThrough() < editor.session->textStorage()->length())
        state.SkipWithError("the open's styling did not finish");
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

// A megabyte of Markdown: headings, paragraphs with strong and emphasised words, inline code and
// links, list items.
const std::u16string& markdownMegabyte() {
    static const std::u16string text = [] {
        static const char16_t* words[] = {u"the",   u"framer",  u"prints", u"Monday", u"groceries", u"milk",
                                          u"quiet", u"meeting", u"about",  u"budget", u"notes",     u"review"};
        std::mt19937 random(3);
        std::u16string out;
        int line = 0;
        while (out.size() < 1000000) {
            if (line++ % 12 == 0) out += u"## Section " + platform::toUTF16(std::to_string(line)) + u"\n\n";
            if (random() % 4 == 0) out += u"- ";
            const std::size_t length = 60 + random() % 400;
            const std::size_t start = out.size();
            while (out.size() - start < length) {
                const auto* word = words[random() % 12];
                switch (random() % 12) {
                    case 0:
                        out += u"**" + std::u16string(word) + u"**";
                        break;
                    case 1:
                        out += u"*" + std::u16string(word) + u"*";
                        break;
                    case 2:
                        out += u"`" + std::u16string(word) + u"()`";
                        break;
                    case 3:
                        out += u"[" + std::u16string(word) + u"](https://example.com/" + word + u")";
                        break;
                    default:
                        out += word;
                }
                out += u' ';
            }
            out.back() = u'.';
            out += u"\n\n";
        }
        return out;
    }();
    return text;
}

constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

// Counts the paints a widget's viewport gets. An offscreen window draws nothing until it is
// exposed, which takes a turn of Qt's event loop after show(): until then repaint() returns at
// once, and a "paint" timed would be no paint at all.
struct PaintCounter : QObject {
    int paints = 0;
    double pixels = 0;  // of the paints' regions
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += double(r.width()) * r.height();
        }
        return false;
    }
};

// Paints what a widget asked to be painted again, as Qt's event loop does on its next turn: its
// update() calls wait as one update request of its window, and an editor repaints only what
// changed.
void paintScheduled(QWidget& widget) { QCoreApplication::sendPostedEvents(widget.window(), QEvent::UpdateRequest); }

// Shows a widget and waits until its window is exposed and its viewport painted once.
void showAndPaint(QAbstractScrollArea& widget, PaintCounter& counter) {
    widget.viewport()->installEventFilter(&counter);
    widget.resize(viewWidth, viewHeight);
    widget.show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&widget);
    widget.viewport()->repaint();
}

// Our editor on a note in an offscreen widget, its deferred styling run by hand.
struct OurEditor {
    platform::MainQueue queue{std::make_shared<platform::ManualClock>()};
    NativeMarkdownTextView record;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    ui::QtViewHostWidget widget;
    PaintCounter painted;
    NativeMarkdownBackingTextView* text = nullptr;

    explicit OurEditor(const std::u16string& note) {
        record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        coordinator = record.makeCoordinator(&queue);
        widget.setRootView(record.makeView(*coordinator));
        text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
        widget.host().makeFirstResponder(text);
        showAndPaint(widget, painted);
    }
    ~OurEditor() {
        NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
    }
};

struct PeerEditor {
    QPlainTextEdit edit;
    bench::EditorPeerHighlighter highlighter{edit.document()};
    PaintCounter painted;

    explicit PeerEditor(const std::u16string& note) {
        edit.setPlainText(QString::fromStdU16String(note));
        showAndPaint(edit, painted);
    }
};

void KeystrokeToStyledPaintInAMegabyte(benchmark::State& state) {
    application();
    bench::pinToCores(2, 2);
    const std::u16string& note = markdownMegabyte();
    OurEditor ours(note);
    // The open styles the first screens at once and the rest of the note in steps, a main-queue
    // turn each. A user's first key comes a second or more after opening, when the steps are
    // done (they take a fraction of that), so they run to the end before keys are timed instead
    // of being charged to the first keys. The peer styles the whole note in setPlainText.
    while (ours.coordinator->progressiveStyledThrough() < ours.text->textStorage().length() &&
           ours.queue.runDue() > 0) {
    }
    if (ours.coordinator->progressiveStyledThrough() < ours.text->textStorage().length())
        state.SkipWithError("the open's styling did not finish");
    PeerEditor peer(note);
    std::mt19937 random(17);
    std::vector<double> oursSeconds, peerSeconds;
    double oursPixels = 0, peerPixels = 0;
    bool unpainted = false;
    bool oursFirst = true;
    for (auto _ : state) {
        // A caret in the middle of a paragraph's words, shown; then one letter and its paint.
        auto at = static_cast<std::int64_t>(random() % note.size());
        while (at > 0 && note[static_cast<std::size_t>(at)] != u' ') --at;
        const auto oursKey = [&] {
            ours.text->setSelectedRange({at, 0});
            ours.text->scrollRangeToVisible({at, 0});
            ours.widget.viewport()->repaint();
            const int paints = ours.painted.paints;
            const double pixels = ours.painted.pixels;
            const double started = bench::threadCPUSeconds();
            QTest::keyClick(&ours.widget, Qt::Key_K);
            ours.queue.runDue();
            paintScheduled(ours.widget);
            oursSeconds.push_back(bench::threadCPUSeconds() - started);
            unpainted |= ours.painted.paints == paints;
            oursPixels += ours.painted.pixels - pixels;
        };
        const auto peerKey = [&] {
            QTextCursor cursor = peer.edit.textCursor();
            cursor.setPosition(static_cast<int>(at));
            peer.edit.setTextCursor(cursor);
            peer.edit.ensureCursorVisible();
            peer.edit.viewport()->repaint();
            const int paints = peer.painted.paints;
            const double pixels = peer.painted.pixels;
            const double started = bench::threadCPUSeconds();
            QTest::keyClick(&peer.edit, Qt::Key_K);
            paintScheduled(peer.edit);
            peerSeconds.push_back(bench::threadCPUSeconds() - started);
            unpainted |= peer.painted.paints == paints;
            peerPixels += peer.painted.pixels - pixels;
        };
        bench::alternately(oursFirst, oursKey, peerKey);
        state.SetIterationTime(oursSeconds.back());
    }
    // Both took every key and painted after each.
    const auto typed = static_cast<std::size_t>(state.iterations());
    if (unpainted) state.SkipWithError("a key's paint did not happen");
    if (ours.text->string().size() != note.size() + typed ||
        static_cast<std::size_t>(peer.edit.document()->characterCount()) != note.size() + typed + 1)
        state.SkipWithError("a key was not typed");
    state.counters["pixels_per_key"] = oursPixels / static_cast<double>(typed);
    state.counters["peer_pixels_per_key"] = peerPixels / static_cast<double>(typed);
    state.counters["p50_ms"] = bench::percentile(oursSeconds, 0.5) * 1e3;
    state.counters["p99_ms"] = bench::percentile(oursSeconds, 0.99) * 1e3;
    state.counters["peer_p50_ms"] = bench::percentile(peerSeconds, 0.5) * 1e3;
    state.counters["peer_p99_ms"] = bench::percentile(peerSeconds, 0.99) * 1e3;
    state.counters["speedup_p50"] = bench::percentile(peerSeconds, 0.5) / bench::percentile(oursSeconds, 0.5);
    state.counters["speedup_p99"] = bench::percentile(peerSeconds, 0.99) / bench::percentile(oursSeconds, 0.99);
}
BENCHMARK(KeystrokeToStyledPaintInAMegabyte)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void OpenToFirstStyledPaintOfAMegabyte(benchmark::State& state) {
    application();
    bench::pinToCores(2, 2);
    const std::u16string& note = markdownMegabyte();
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const double started = bench::threadCPUSeconds();
            OurEditor editor(note);
            const double seconds = bench::threadCPUSeconds() - started;
            if (editor.painted.paints == 0) state.SkipWithError("the editor did not paint");
            return seconds;
        },
        [&] {
            const double started = bench::threadCPUSeconds();
            PeerEditor editor(note);
            const double seconds = bench::threadCPUSeconds() - started;
            if (editor.painted.paints == 0) state.SkipWithError("the peer did not paint");
            return seconds;
        });
    state.counters["ours_ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
    state.counters["peer_ms"] = peer / static_cast<double>(state.iterations()) * 1e3;
    state.counters["speedup"] = peer / ours;
}
BENCHMARK(OpenToFirstStyledPaintOfAMegabyte)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
