// Laying out notes in DejaVu Sans 16 at a width of 700 points, beside Qt's text classes with the
// same font, kerning and hinting off:
//  - a full layout of 1 MB (peers: a QTextDocument given the same text, then its size; one
//    QTextLayout per paragraph);
//  - one keystroke and the relayout it needs (the caret's line and the document's height), in a
//    1 MB note and in 1 MB of short lines beside a QTextDocument, and in a 10 MB note beside a QPlainTextEdit
//    (the caret's rect and the document's size): the same places, ours and the peer's in turn,
//    each timed by the thread's CPU time; counters give p50 and p99 and "oursOverPeer_p99";
//  - the memory a laid-out 10 MB note holds (storage and layout, heap bytes in use) per million
//    units, beside a laid-out QTextDocument of the same text;
//  - the first layout of a CJK note in a fresh process (fallback fonts looked up for the first
//    time), ours and QTextLayout's each in child processes, in turn.
// Run pinned (taskset) and in the release build.
#include "NoteText.h"
#include "PeerRatio.h"
#include "TovuUI/Layout/LayoutManager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

extern char** environ;

namespace {

using namespace tovu::ui;
using tovu::bench::percentile;
using tovu::bench::threadCPUSeconds;
using Clock = std::chrono::steady_clock;

constexpr double width = 700;
constexpr const char* firstCJKVariable = "TOVU_BENCH_FIRST_CJK";

void ensureApplication() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static char name[] = "bench_text_layout";
        static char* arguments[] = {name, nullptr};
        static int count = 1;
        return new QApplication(count, arguments);
    }();
    (void)app;
}

const std::u16string& megabyte() {
    static const std::u16string text = tovu::bench::noteText(1'000'000);
    return text;
}

const std::u16string& tenMegabytes() {
    static const std::u16string text = tovu::bench::noteText(10'000'000);
    return text;
}

// A megabyte of short lines: lists, tasks and one-word lines of 4 to 40 characters.
const std::u16string& shortLines() {
    static const std::u16string text = [] {
        static const char16_t* lines[] = {
            u"- [ ] milk",       u"- [x] call the framer",      u"bread", u"## Monday",
            u"* eggs and flour", u"1. review the budget notes", u"ok",    u"- ask about the quiet meeting room"};
        std::mt19937 random(11);
        std::u16string out;
        while (out.size() < 1'000'000) {
            out += lines[random() % 8];
            out += u'\n';
        }
        return out;
    }();
    return text;
}

// A CJK note: paragraphs of 60 to 300 ideographs, kana and full stops; 1,500 distinct ideographs.
std::u16string cjkNote() {
    std::mt19937 random(13);
    std::u16string out;
    while (out.size() < 20'000) {
        const std::size_t length = 60 + random() % 240;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned kind = random() % 10;
            if (kind < 7)
                out += static_cast<char16_t>(0x4E00 + (random() % 1500) * 13);
            else if (kind < 9)
                out += static_cast<char16_t>(0x3041 + random() % 80);
            else
                out += u'\u3002';
        }
        out += u'\n';
    }
    return out;
}

QFont peerFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString qString(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

struct Editor {
    TextStorage storage;
    TextContainer container{{width, TextContainer::unlimited}};
    LayoutManager layout;
    explicit Editor(const std::u16string& text) : storage(text, {{AttributeKey::font(), Font::system(16)}}) {
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
    }
};

// The peer layout: one QTextLayout per paragraph; the text's height.
double qtLayoutHeight(const QString& text) {
    const QFont font = peerFont();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    double height = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

// The first CJK layout of a process, run as a child of the benchmark: it prints its seconds and
// leaves before main.
[[maybe_unused]] const bool firstCJKChild = [] {
    const char* mode = std::getenv(firstCJKVariable);
    if (!mode) return false;
    ensureApplication();
    const std::u16string text = cjkNote();
    const auto start = Clock::now();
    double height = 0;
    if (std::string(mode) == "ours") {
        Editor editor(text);
        editor.layout.ensureLayoutForContainer();
        height = editor.layout.usedRect().height();
    } else {
        height = qtLayoutHeight(qString(text));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.9f %.1f\n", seconds, height);
    std::fflush(stdout);
    _exit(height > 0 ? 0 : 1);
}();

// Runs this program as a first-CJK child; its seconds, or a negative number when it failed.
double firstCJKInChild(const char* mode) {
    int out[2];
    if (pipe(out) != 0) return -1;
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    variables.push_back(std::string(firstCJKVariable) + "=" + mode);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text.c_str(), nullptr);
}

void FirstCJKLayoutInAProcess(benchmark::State& state) {
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            ours.push_back(firstCJKInChild("ours"));
            peer.push_back(firstCJKInChild("qt"));
        }
    }
    state.counters["ours_ms"] = percentile(ours, 0.5) * 1e3;
    state.counters["qtLayout_ms"] = percentile(peer, 0.5) * 1e3;
    state.counters["oursOverPeer"] = percentile(ours, 0.5) / percentile(peer, 0.5);
}
BENCHMARK(FirstCJKLayoutInAProcess)->Unit(benchmark::kMillisecond)->Iterations(1);

double qtDocumentSeconds() {
    ensureApplication();
    const QString text = qString(megabyte());
    const auto start = Clock::now();
    QTextDocument document;
    document.setDefaultFont(peerFont());
    document.setTextWidth(width);
    document.setPlainText(text);
    benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double qtLayoutSeconds() {
    ensureApplication();
    const QString text = qString(megabyte());
    const auto start = Clock::now();
    benchmark::DoNotOptimize(qtLayoutHeight(text));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void FullLayoutOfOneMegabyte(benchmark::State& state) {
    Font::system(16).width(u"warm the glyph caches");
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Editor editor(megabyte());
        editor.layout.ensureLayoutForContainer();
        benchmark::DoNotOptimize(editor.layout.usedRect());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        bytes = editor.layout.layoutBytes();
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["layoutBytesPerMB"] = static_cast<double>(bytes) / (megabyte().size() * 2 / 1e6);
    state.counters["qtDocumentOverOurs"] = qtDocumentSeconds() / ours;
    state.counters["qtLayoutOverOurs"] = qtLayoutSeconds() / ours;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size() * 2));
}
BENCHMARK(FullLayoutOfOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke of ours at `at`: the unit typed, then what a view asks for at once.
double ourKeystroke(Editor& editor, std::int64_t at) {
    const double start = threadCPUSeconds();
    editor.storage.replaceCharacters({at, 0}, u"k");
    benchmark::DoNotOptimize(editor.layout.lineFragmentRect(at));
    benchmark::DoNotOptimize(editor.layout.usedRect());
    const double seconds = threadCPUSeconds() - start;
    editor.storage.replaceCharacters({at, 1}, u"");
    editor.layout.ensureLayoutForContainer();
    return seconds;
}

void reportKeystrokes(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer) {
    state.counters["p50_ms"] = percentile(ours, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(ours, 0.99) * 1e3;
    state.counters["peer_p50_ms"] = percentile(peer, 0.5) * 1e3;
    state.counters["peer_p99_ms"] = percentile(peer, 0.99) * 1e3;
    state.counters["oursOverPeer_p50"] = percentile(ours, 0.5) / percentile(peer, 0.5);
    state.counters["oursOverPeer_p99"] = percentile(ours, 0.99) / percentile(peer, 0.99);
}

void keystrokesBesideADocument(benchmark::State& state, const std::u16string& text) {
    ensureApplication();
    Editor editor(text);
    editor.layout.ensureLayoutForContainer();
    QTextDocument document;
    document.setDefaultFont(peerFont());
    document.setTextWidth(width);
    document.setPlainText(qString(text));
    document.documentLayout()->documentSize();
    std::mt19937 random(9);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % text.size());
        ours.push_back(ourKeystroke(editor, at));
        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(at));
        const double start = threadCPUSeconds();
        cursor.insertText(QStringLiteral("k"));
        benchmark::DoNotOptimize(document.documentLayout()->blockBoundingRect(cursor.block()));
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        peer.push_back(threadCPUSeconds() - start);
        cursor.deletePreviousChar();
        document.documentLayout()->documentSize();
    }
    reportKeystrokes(state, ours, peer);
}

void KeystrokeInAMegabyteOfShortLines(benchmark::State& state) { keystrokesBesideADocument(state, shortLines()); }
BENCHMARK(KeystrokeInAMegabyteOfShortLines)->Unit(benchmark::kMillisecond)->Iterations(300);

void KeystrokeInAMegabyte(benchmark::State& state) { keystrokesBesideADocument(state, megabyte()); }
BENCHMARK(KeystrokeInAMegabyte)->Unit(benchmark::kMillisecond)->Iterations(300);

void KeystrokeInTenMegabytes(benchmark::State& state) {
    ensureApplication();
    Editor editor(tenMegabytes());
    editor.layout.ensureLayoutForContainer();
    QPlainTextEdit edit;
    edit.setFont(peerFont());
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.resize(static_cast<int>(width) + 2 * edit.frameWidth() + 8, 800);
    edit.setPlainText(qString(tenMegabytes()));
    edit.show();
    QApplication::processEvents();
    QTextDocument& document = *edit.document();
    std::mt19937 random(9);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % tenMegabytes().size());
        ours.push_back(ourKeystroke(editor, at));
        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(at));
        const double start = threadCPUSeconds();
        cursor.insertText(QStringLiteral("k"));
        benchmark::DoNotOptimize(edit.cursorRect(cursor));
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        peer.push_back(threadCPUSeconds() - start);
        cursor.deletePreviousChar();
        edit.cursorRect(cursor);
    }
    reportKeystrokes(state, ours, peer);
}
BENCHMARK(KeystrokeInTenMegabytes)->Unit(benchmark::kMillisecond)->Iterations(500);

void MemoryOfALaidOutTenMegabyteNote(benchmark::State& state) {
    ensureApplication();
    const QString qtText = qString(tenMegabytes());
    tovu::bench::reportHeapPerMillionUnits(
        state, static_cast<double>(tenMegabytes().size()),
        [&](auto mark) {
            Editor editor(tenMegabytes());
            editor.layout.ensureLayoutForContainer();
            mark();
        },
        [&](auto mark) {
            QTextDocument document;
            document.setDefaultFont(peerFont());
            document.setTextWidth(width);
            document.setPlainText(qtText);
            benchmark::DoNotOptimize(document.documentLayout()->documentSize());
            mark();
        });
}
BENCHMARK(MemoryOfALaidOutTenMegabyteNote)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
