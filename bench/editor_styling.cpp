// The editor's styling at real sizes, on a generated 1 MB note of headings, lists, tasks, quotes,
// links, tags and 8 KB code blocks (about 60 % of the bytes):
// - full_styling: the whole note styled once, beside `kate-syntax-highlighter -s Markdown -f ansi`
//   (Debian libkf5syntaxhighlighting-tools) highlighting the same file, its run on an empty file
//   taken off. Ours by this thread's CPU time, the peer by its process's CPU time, in turn, the
//   one going first changing every round; "ratio" is the peer's time over ours (goal: at least 1).
//   Run with the blocks fenced as Swift (/1) and as plain code (/0): the code highlighter's share;
//   /2 has Swift blocks no two alike, which the highlighter cannot have seen before.
// - first_screen: the first 12,000 characters styled, as a note opens (goal: below 8 ms).
// - keystroke_restyle: the styling share of a keystroke, a character typed and the touched
//   paragraph restyled, in prose (/0) and inside an 8 KB code block (/1), p50 and p99 by this
//   thread's CPU time (the whole keystroke's goals, relayout and redraw included: p99 below 2 ms
//   in prose, below 6 ms in code).
// - stale_links: the stale-link scan over 2,000 and 20,000 link paragraphs; "growth" is the second
//   time over the first (goal: below 15, a linear scan giving 10).
// - keystroke_prose, keystroke_code: one typed character and its removal in a paragraph of prose
//   and inside an 8 KB code block: the touched paragraph restyled (with the note's blocks, which
//   the editor's coordinator keeps), laid out again and its line
//   drawn with both passes into a picture; p50 and p99 (goals: p99 below 2 ms in prose, 6 ms in code),
//   and of the layout and drawing alone ("draw_").
// - caret_step: the caret moved between two lines of a code block: both lines' paragraphs
//   restyled and drawn again.
// - one_screen: the first 900 points of the note drawn with both passes of the editor's layout
//   manager into a QImage, beside QTextDocument::drawContents of the same lines with the same fonts
//   and colours (Qt 6) into the same size, each laid out beforehand, by CPU time in turn; "ratio" is Qt's time over
//   ours (goal: at least 1).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_editor_styling`.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>

namespace {

using namespace tovu;

// Sections of prose, lists, tasks and quotes; every eighth closes with an 8 KB code block, fenced
// as Swift or as plain code. With `distinct`, every block and every line of it names its own
// functions and types, so no block repeats another (nor shares most of its text with one).
std::string generatedNote(std::size_t bytes, bool swift, bool distinct = false) {
    const auto codeBlock = [&](int number) {
        std::string code = swift ? "```swift\n" : "```\n";
        for (int line = 0; code.size() < 8 * 1024; ++line) {
            const std::string tag = distinct ? fmt::format("{}x{}", number, line) : "";
            code += fmt::format(
                "func total{}(of items: [Item{}]) -> Int {{ return items.reduce(0) {{ $0 + $1.count }} }} "
                "// sum\n",
                tag, tag);
        }
        if (code.size() > 8 * 1024 + 9) code.resize(code.rfind('\n', code.size() - 2) + 1);
        return code + "```\n\n";
    };
    const std::string repeated = codeBlock(0);
    std::string note;
    for (int section = 0; note.size() < bytes; ++section) {
        note += fmt::format("## Section {}\n\n", section);
        note +=
            "Some **important** words about the plan, with a [link](https://example.org/page) and "
            "[[Project Notes]] and a #tag/inbox, then `inline code` and _emphasis_.\n\n";
        note += "- first point\n- second point with [[Other]]\n    - nested detail\n1. ordered step\n\n";
        note += "- [ ] write the summary\n- [x] send the invitations\n\n";
        note += "> A quoted remark that runs over\n> two lines of the note.\n\n";
        if (section % 8 == 0) note += distinct ? codeBlock(section) : repeated;
    }
    return note;
}

const std::string& note(bool swift = true, bool distinct = false) {
    static const std::string highlighted = generatedNote(1 << 20, true);
    static const std::string plain = generatedNote(1 << 20, false);
    static const std::string distinctBlocks = generatedNote(1 << 20, true, true);
    return distinct ? distinctBlocks : swift ? highlighted : plain;
}

// The styler's time for the whole note, by this thread's CPU time.
double stylerSeconds(const std::u16string& text) {
    ui::TextStorage storage(text);
    MarkdownStyler styler;
    const double started = bench::threadCPUSeconds();
    styler.applyFullStyling(storage, 0);
    return bench::threadCPUSeconds() - started;
}

// The peer's CPU time for a file.
double peerSeconds(const std::string& path) {
    const double started = bench::childCPUSeconds();
    bench::commandSeconds(fmt::format("kate-syntax-highlighter -s Markdown -f ansi '{}' > /dev/null", path),
                          "kate-syntax-highlighter");
    return bench::childCPUSeconds() - started;
}

// state.range(0): 1 when the code blocks are Swift (coloured by the code highlighter), 0 when
// they name no language, 2 when they are Swift and no two alike (the highlighter remembers the
// tokens of a block it has seen: with one block repeated it colours it once).
void full_styling(benchmark::State& state) {
    const bool swift = state.range(0) >= 1, distinct = state.range(0) == 2;
    if (!bench::commandOutput("command -v kate-syntax-highlighter")) {
        state.SkipWithError("kate-syntax-highlighter is missing (apt-get install libkf5syntaxhighlighting-tools)");
        return;
    }
    bench::ScratchFolder folder("editor-styling");
    const std::string notePath = folder.path() / "note.md", emptyPath = folder.path() / "empty.md";
    std::ofstream(notePath) << note(swift, distinct);
    std::ofstream(emptyPath) << "";
    const std::u16string text = platform::toUTF16(note(swift, distinct));
    const auto [ours, peer] = bench::timeAlternately(
        state, [&] { return stylerSeconds(text); },
        [&] { return std::max(0.0, peerSeconds(notePath) - peerSeconds(emptyPath)); });
    state.counters["MB"] = static_cast<double>(note(swift, distinct).size()) / 1e6;
    state.counters["ours_ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
    state.counters["peer_ms"] = peer / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(full_styling)->Arg(1)->Arg(0)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void first_screen(benchmark::State& state) {
    const std::u16string text = platform::toUTF16(note()).substr(0, 12000);
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = stylerSeconds(text);
        samples.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
}
BENCHMARK(first_screen)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// The character of the n-th keystroke. Typing gives a block text it never had before, and the code
// highlighter remembers its latest blocks: sixty-two characters in turn, more than it remembers,
// keep a typed block from being one it saw a few keystrokes ago (taking the character back does
// give the text it just had, as in the editor).
std::u16string typedCharacter(std::size_t n) {
    static const std::u16string_view characters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    return std::u16string(1, characters[n % characters.size()]);
}

// The whole text's blocks, as the editor's coordinator keeps them for the styler.
MarkdownBlocks blocksOf(const std::u16string& text) {
    MarkdownBlocks blocks = MarkdownDocumentParser::blocks(text);
    blocks.footnotes = MarkdownFootnotes::scan(text, blocks.code);
    return blocks;
}

void keystroke_restyle(benchmark::State& state) {
    const bool inCode = state.range(0) == 1;
    const std::u16string text = platform::toUTF16(note());
    ui::TextStorage storage(text);
    MarkdownStyler styler;
    styler.applyFullStyling(storage, 0);
    // The middle of the note: a line of prose, or a line inside the code block there.
    const std::u16string_view marker = inCode ? u"func total" : u"Some **important**";
    const int64_t at = static_cast<int64_t>(text.find(marker, text.size() / 2)) + 4;
    // The blocks before and after the typed character (the coordinator shifts them on each edit).
    std::u16string typed = text;
    typed.insert(static_cast<size_t>(at), u"x");
    const MarkdownBlocks untypedBlocks = blocksOf(text), typedBlocks = blocksOf(typed);
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const bool typing = i % 2 == 0;
            const double started = bench::threadCPUSeconds();
            if (typing)
                storage.replaceCharacters({at, 0}, typedCharacter(static_cast<std::size_t>(i / 2)));
            else
                storage.replaceCharacters({at, 1}, u"");
            styler.applyParagraphStyling(storage, storage.paragraphRange({at, 0}), at + (typing ? 1 : 0),
                                         typing ? &typedBlocks : &untypedBlocks);
            const double seconds = bench::threadCPUSeconds() - started;
            samples.push_back(seconds * 1e3);
        }
        state.SetIterationTime(bench::percentile(samples, 0.5) / 1e3);
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
}
BENCHMARK(keystroke_restyle)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A styled note of link paragraphs, half to notes that exist, half to missing ones; then every
// note is known, so half the paragraphs turn stale.
double staleScanSeconds(int paragraphs) {
    std::u16string text;
    for (int i = 0; i < paragraphs; ++i)
        text += platform::toUTF16(fmt::format("See [[Note {}]] and [[Note {}]].\n", i, i + 1));
    bool allKnown = false;
    MarkdownEmbedStore store;
    store.knowsEveryNote = [] { return true; };
    store.resolveNote = [&](const std::string& name) -> std::optional<std::filesystem::path> {
        if (allKnown || name.back() % 2 == 0) return std::filesystem::path("/n/" + name);
        return std::nullopt;
    };
    ui::TextStorage storage(text);
    MarkdownStyler styler(MarkdownEditorTheme(), MarkdownStyler::Stores{nullptr, &store});
    styler.applyFullStyling(storage, 0);
    allKnown = true;
    const double started = bench::threadCPUSeconds();
    benchmark::DoNotOptimize(MarkdownStyler::paragraphsWithStaleLinks(storage, store));
    return bench::threadCPUSeconds() - started;
}

void stale_links(benchmark::State& state) {
    std::vector<double> small, large;
    for (auto _ : state) {
        small.push_back(staleScanSeconds(2000));
        large.push_back(staleScanSeconds(20000));
        state.SetIterationTime(large.back());
    }
    state.counters["ms_2000"] = bench::percentile(small, 0.5) * 1e3;
    state.counters["ms_20000"] = bench::percentile(large, 0.5) * 1e3;
    state.counters["growth"] = bench::percentile(large, 0.5) / bench::percentile(small, 0.5);
}
BENCHMARK(stale_links)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole note styled and laid out in a 700-point container, as an open editor holds it, with a
// picture one line high to redraw lines into.
struct OpenNote {
    ui::TextStorage storage;
    ui::TextContainer container{{700, ui::TextContainer::unlimited}};
    MarkdownLayoutManager layout;
    MarkdownStyler styler;
    QImage line{700, 60, QImage::Format_ARGB32_Premultiplied};

    OpenNote() : storage(platform::toUTF16(note())) {
        if (!QCoreApplication::instance()) {
            // Qt's fonts need an application; kept for the process.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int count = 1;
            static char name[] = "bench_editor_styling";
            static char* arguments[] = {name, nullptr};
            new QGuiApplication(count, arguments);
        }
        container.setLineFragmentPadding(0);
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        styler.applyFullStyling(storage, 0);
    }
    // CPU seconds of the layout and drawing part of the latest restyleAndDraw calls.
    double drawingSeconds = 0;
    // Restyles the paragraph at `at` with the note's blocks as they are now, lays it out and draws
    // the line holding `at`.
    void restyleAndDraw(std::int64_t at, const MarkdownBlocks& blocks) {
        styler.applyParagraphStyling(storage, MarkdownStyler::paragraphRange(storage.string(), at), at, &blocks);
        const double started = bench::threadCPUSeconds();
        drawLine(at);
        drawingSeconds += bench::threadCPUSeconds() - started;
    }
    void drawLine(std::int64_t at) {
        ui::Utf16Range glyphs;
        const ui::Rect fragment = layout.lineFragmentRect(at, &glyphs);
        line.fill(Qt::white);
        QPainter painter(&line);
        ui::QPainterContext context(painter, line.height());
        layout.drawBackground(glyphs, {0, -fragment.minY()}, context);
        layout.drawGlyphs(glyphs, {0, -fragment.minY()}, context);
    }
    std::size_t typed = 0;
    // A keystroke: the character typed (or removed) and what the editor does for it, given the
    // note's blocks after it (the coordinator shifts them on each edit).
    double keystroke(std::int64_t at, bool typing, const MarkdownBlocks& blocks) {
        const double started = bench::threadCPUSeconds();
        if (typing)
            storage.replaceCharacters({at, 0}, typedCharacter(typed++));
        else
            storage.replaceCharacters({at, 1}, u"");
        restyleAndDraw(at, blocks);
        return bench::threadCPUSeconds() - started;
    }
};

OpenNote& openNote() {
    static OpenNote* open = new OpenNote;  // styled once for all the cases below
    return *open;
}

void keystrokes(benchmark::State& state, std::u16string_view landmark, std::size_t offset) {
    OpenNote& open = openNote();
    const std::u16string text(open.storage.string());
    const auto at = static_cast<std::int64_t>(text.find(landmark, text.size() / 2) + offset);
    open.drawLine(at);  // the text up to here laid out once, as the scrolled-to editor has it
    std::u16string typed = text;
    typed.insert(static_cast<std::size_t>(at), u"x");
    const MarkdownBlocks untypedBlocks = blocksOf(text), typedBlocks = blocksOf(typed);
    std::vector<double> samples, drawing;
    for (auto _ : state) {
        for (bool typing : {true, false}) {
            open.drawingSeconds = 0;
            const double seconds = open.keystroke(at, typing, typing ? typedBlocks : untypedBlocks);
            samples.push_back(seconds * 1e3);
            drawing.push_back(open.drawingSeconds * 1e3);
            state.SetIterationTime(seconds);
        }
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
    // The layout and line drawing alone, without the restyle.
    state.counters["draw_p50_ms"] = bench::percentile(drawing, 0.5);
    state.counters["draw_p99_ms"] = bench::percentile(drawing, 0.99);
}

void keystroke_prose(benchmark::State& state) { keystrokes(state, u"Some **important** words", 10); }
BENCHMARK(keystroke_prose)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void keystroke_code(benchmark::State& state) { keystrokes(state, u"func total(of items", 30); }
BENCHMARK(keystroke_code)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void caret_step(benchmark::State& state) {
    OpenNote& open = openNote();
    const std::u16string text(open.storage.string());
    const auto first = static_cast<std::int64_t>(text.find(u"func total(of items", text.size() / 2) + 5);
    const auto second = static_cast<std::int64_t>(text.find(u"func total(of items", first) + 5);
    open.drawLine(second);
    const MarkdownBlocks blocks = blocksOf(text);
    std::vector<double> samples, drawing;
    bool down = true;
    for (auto _ : state) {
        const std::int64_t from = down ? first : second, to = down ? second : first;
        open.drawingSeconds = 0;
        const double started = bench::threadCPUSeconds();
        // Leaving a paragraph restyles the old one and the new one.
        open.restyleAndDraw(from, blocks);
        open.restyleAndDraw(to, blocks);
        const double seconds = bench::threadCPUSeconds() - started;
        samples.push_back(seconds * 1e3);
        drawing.push_back(open.drawingSeconds * 1e3);
        state.SetIterationTime(seconds);
        down = !down;
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
    state.counters["draw_p50_ms"] = bench::percentile(drawing, 0.5);
    state.counters["draw_p99_ms"] = bench::percentile(drawing, 0.99);
}
BENCHMARK(caret_step)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void one_screen(benchmark::State& state) {
    OpenNote& open = openNote();
    const ui::Utf16Range screen = open.layout.glyphRangeForBoundingRect({0, 0, 700, 900});
    QImage ours(700, 900, QImage::Format_ARGB32_Premultiplied), peer(700, 900, QImage::Format_ARGB32_Premultiplied);
    // Qt's document gets the same lines with the same fonts and colours, run by run.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setTextWidth(700);
    {
        QTextCursor cursor(&document);
        const ui::Appearance light(ui::Appearance::Name::light);
        open.storage.enumerateAttributes(screen, [&](const ui::Attributes& a, ui::Utf16Range r, bool&) {
            QTextCharFormat format;
            const ui::Font* font = a.get<ui::Font>(ui::AttributeKey::font());
            QFont qfont(font && font->isMonospaced() ? "DejaVu Sans Mono" : "DejaVu Sans");
            qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(font ? font->pointSize() : 16))));
            qfont.setBold(font && font->weight() >= ui::FontWeight::semibold);
            qfont.setItalic(font && font->isItalic());
            format.setFont(qfont);
            if (const auto* color = a.get<ui::ColorValue>(ui::AttributeKey::foregroundColor())) {
                const ui::Color c = color->resolved(light);
                format.setForeground(QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                                      static_cast<float>(c.blue), static_cast<float>(c.alpha)));
            }
            cursor.insertText(QString::fromStdU16String(open.storage.substring(r)), format);
        });
    }
    document.documentLayout()->documentSize();  // laid out before timing, as ours is
    const auto [oursSeconds, peerSeconds] = bench::timeAlternately(
        state,
        [&] {
            const double started = bench::threadCPUSeconds();
            ours.fill(Qt::white);
            QPainter painter(&ours);
            ui::QPainterContext context(painter, 900);
            context.clip(ui::Rect{0, 0, 700, 900});  // as the text view clips to its bounds
            open.layout.drawBackground(screen, {0, 0}, context);
            open.layout.drawGlyphs(screen, {0, 0}, context);
            return bench::threadCPUSeconds() - started;
        },
        [&] {
            const double started = bench::threadCPUSeconds();
            peer.fill(Qt::white);
            QPainter painter(&peer);
            document.drawContents(&painter, QRectF(0, 0, 700, 900));
            return bench::threadCPUSeconds() - started;
        });
    state.counters["units"] = static_cast<double>(screen.length);
    state.counters["ours_ms"] = oursSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["peer_ms"] = peerSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = peerSeconds / oursSeconds;
}
BENCHMARK(one_screen)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
