// Laying out a 1 MB note in DejaVu Sans 16 at a width of 700 points: a full layout, and the
// relayout after one keystroke (the edited paragraph again, plus the document height). Peers: a
// QTextDocument given the same text (setPlainText, then documentSize) and one QTextLayout per
// paragraph with the same font, kerning and hinting off. Counters: "qtDocumentOverOurs" and
// "qtLayoutOverOurs" are the peers' times over ours (above 1: ours is faster); "layoutBytesPerMB"
// is what our layout holds per megabyte of text; the keystroke benchmark prints median and p99.
#include "TovuUI/Layout/LayoutManager.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace tovu::ui;
using Clock = std::chrono::steady_clock;

constexpr double width = 700;

void ensureApplication() {
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static char name[] = "bench_text_layout";
        static char* arguments[] = {name, nullptr};
        static int count = 1;
        return new QGuiApplication(count, arguments);
    }();
    (void)app;
}

// A megabyte of note-like text: paragraphs of 40 to 600 characters, some empty lines, list items.
const std::u16string& megabyte() {
    static const std::u16string text = [] {
        static const char16_t* words[] = {u"the", u"framer", u"prints", u"Monday", u"groceries", u"milk", u"a", u"quiet",
                                          u"meeting", u"about", u"budget", u"notes", u"of", u"project", u"review", u"and"};
        std::mt19937 random(5);
        std::u16string out;
        while (out.size() < 1'000'000) {
            const int kind = static_cast<int>(random() % 10);
            if (kind == 0) {
                out += u"\n";
                continue;
            }
            if (kind == 1) out += u"- ";
            const std::size_t length = 40 + random() % 560;
            const std::size_t start = out.size();
            while (out.size() - start < length) {
                out += words[random() % 16];
                out += u' ';
            }
            out.back() = u'.';
            out += u'\n';
        }
        return out;
    }();
    return text;
}

QFont peerFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString qString(const std::u16string& s) { return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size())); }

struct Editor {
    TextStorage storage;
    TextContainer container{{width, TextContainer::unlimited}};
    LayoutManager layout;
    Editor() : storage(megabyte(), {{AttributeKey::font(), Font::system(16)}}) {
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
    }
};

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
    const QFont font = peerFont();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    const auto start = Clock::now();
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
    benchmark::DoNotOptimize(height);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void FullLayoutOfOneMegabyte(benchmark::State& state) {
    Font::system(16).width(u"warm the glyph caches");
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Editor editor;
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

double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

void RelayoutAfterOneKeystroke(benchmark::State& state) {
    Editor editor;
    editor.layout.ensureLayoutForContainer();
    std::mt19937 random(9);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % megabyte().size());
        const auto start = Clock::now();
        editor.storage.replaceCharacters({at, 0}, u"k");
        benchmark::DoNotOptimize(editor.layout.lineFragmentRect(at));
        benchmark::DoNotOptimize(editor.layout.usedRect());
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        samples.push_back(s);
        state.PauseTiming();
        editor.storage.replaceCharacters({at, 1}, u"");
        editor.layout.ensureLayoutForContainer();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(samples, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(samples, 0.99) * 1e3;

    // The peer: one character typed into a laid-out QTextDocument, then its size asked for.
    ensureApplication();
    QTextDocument document;
    document.setDefaultFont(peerFont());
    document.setTextWidth(width);
    document.setPlainText(qString(megabyte()));
    document.documentLayout()->documentSize();
    std::vector<double> peer;
    for (int i = 0; i < 50; ++i) {
        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(random() % megabyte().size()));
        const auto start = Clock::now();
        cursor.insertText(QStringLiteral("k"));
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cursor.deletePreviousChar();
    }
    state.counters["qtDocumentOverOurs"] = percentile(peer, 0.5) / percentile(samples, 0.5);
}
BENCHMARK(RelayoutAfterOneKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
