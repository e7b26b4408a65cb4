// Link cards and places at real sizes:
// - every card block of a 5 MB note holding 2,000 of them (MarkdownRichLink::all, from UTF-8)
//   beside cmark-gfm parsing the same bytes and walking its fenced blocks for the same info
//   strings, by CPU time of this thread, alternately ("ratio" = cmark-gfm's time over ours; the
//   goal is at least 2);
// - map links read into places (MarkdownMapPlace::make on the parsed URL, over Apple and Google
//   link forms) in links per second on one core, beside curl's URL parse alone of the same texts
//   ("links_per_second" goal: 300,000);
// - a frame of 200 large place cards drawn with QPainter offscreen through the layout manager's
//   card drawing (so through its cached card pictures, the first frame drawing them), no map
//   pictures ready (the snapshot store asked and answering none), p50 and p99 of the frame
//   (goal: p99 below 4 ms).
// Run pinned, e.g. `taskset -c 3 build/release/bench/bench_link_cards`.
#include <benchmark/benchmark.h>

#include "PeerRatio.h"

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <cmark-gfm.h>
#include <curl/curl.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "bench_link_cards";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    new QGuiApplication(count, arguments);
}

// About 5 MB of prose, lists and code with 2,000 card blocks spread through it.
const std::string& cardNote() {
    static const std::string note = [] {
        std::mt19937 random(45);
        const std::vector<std::string> prose = {
            "Some *emphasis*, **strong** text and `code` with a [link](https://example.com/a) and #tag.\n\n",
            "- item one\n- item two with https://bare.example/url\n\n",
            "```swift\nlet x = 1\nprint(x)\n```\n\n",
            "Plain prose without any markup that simply goes on for a while like ordinary writing does, and on.\n\n",
        };
        std::string text;
        const std::size_t target = 5 * 1000 * 1000;
        for (int card = 0; card < 2000; ++card) {
            MarkdownRichLink link;
            link.url = "https://example.com/articles/" + std::to_string(card) + "?ref=notes";
            link.title = "A page title number " + std::to_string(card) + " with “quotes”";
            link.description =
                "A description of the page that runs for a sentence or two, as pages describe themselves.";
            link.host = "example.com";
            link.favicon = "https://example.com/favicon.ico";
            link.image = "https://example.com/images/" + std::to_string(card) + ".jpg";
            link.accent = "#1a2b3c";
            std::string block = link.markdown();
            if (card % 7 == 0) block.replace(3, 8, "cardlink");
            text += block + "\n";
            while (text.size() < target * static_cast<std::size_t>(card + 1) / 2000)
                text += prose[random() % prose.size()];
        }
        return text;
    }();
    return note;
}

std::size_t cmarkCards(const std::string& text) {
    cmark_node* document = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
    std::size_t cards = 0;
    cmark_iter* iterator = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iterator);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK) continue;
        std::string info = cmark_node_get_fence_info(node);
        for (auto& c : info) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (info == "richlink" || info == "cardlink") {
            benchmark::DoNotOptimize(cmark_node_get_literal(node));
            ++cards;
        }
    }
    cmark_iter_free(iterator);
    cmark_node_free(document);
    return cards;
}

void BM_AllCardsBesideCmark(benchmark::State& state) {
    const std::string& text = cardNote();
    if (MarkdownRichLink::all(text).size() != 2000 || cmarkCards(text) != 2000) {
        state.SkipWithError("the note does not hold 2,000 cards for both");
        return;
    }
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const double started = bench::threadCPUSeconds();
            benchmark::DoNotOptimize(MarkdownRichLink::all(text));
            return bench::threadCPUSeconds() - started;
        },
        [&] {
            const double started = bench::threadCPUSeconds();
            benchmark::DoNotOptimize(cmarkCards(text));
            return bench::threadCPUSeconds() - started;
        });
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_AllCardsBesideCmark)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

std::vector<std::string> mapLinks() {
    std::vector<std::string> links;
    std::mt19937 random(108);
    std::uniform_real_distribution<double> latitude(-80, 80), longitude(-170, 170);
    for (int index = 0; index < 1000; ++index) {
        const std::string lat = MarkdownMapPlace::format(latitude(random)),
                          lon = MarkdownMapPlace::format(longitude(random));
        switch (index % 4) {
            case 0:
                links.push_back("https://maps.apple.com/place?place-id=I" + std::to_string(index) + "&coordinate=" +
                                lat + "," + lon + "&name=Caf%C3%A9%20Number%20" + std::to_string(index));
                break;
            case 1:
                links.push_back("https://maps.apple.com/?ll=" + lat + "," + lon + "&q=Some+Place");
                break;
            case 2:
                links.push_back("https://www.google.com/maps/place/Caf%C3%A9+Central/@" + lat + "," + lon +
                                ",17z/data=!3d" + lat + "!4d" + lon);
                break;
            default:
                links.push_back("https://www.google.com/maps?q=" + lat + "," + lon);
                break;
        }
    }
    return links;
}

void BM_MapLinksRead(benchmark::State& state) {
    const auto links = mapLinks();
    std::size_t places = 0;
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const double started = bench::threadCPUSeconds();
            for (const auto& link : links) {
                const auto url = platform::URL::parse(link);
                if (url && MarkdownMapPlace::make(*url)) ++places;
            }
            return bench::threadCPUSeconds() - started;
        },
        [&] {
            const double started = bench::threadCPUSeconds();
            CURLU* handle = curl_url();
            for (const auto& link : links)
                benchmark::DoNotOptimize(curl_url_set(handle, CURLUPART_URL, link.c_str(), 0));
            curl_url_cleanup(handle);
            return bench::threadCPUSeconds() - started;
        });
    const double iterations = static_cast<double>(state.iterations());
    state.counters["links_per_second"] = iterations * static_cast<double>(links.size()) / ours;
    state.counters["curl_parses_per_second"] = iterations * static_cast<double>(links.size()) / peer;
    state.counters["places"] = static_cast<double>(places) / iterations;
}
BENCHMARK(BM_MapLinksRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TwoHundredPlaceCardsPerFrame(benchmark::State& state) {
    ensureApplication();
    platform::MainQueue queue;
    MarkdownMapSnapshotStore store(queue);
    store.directory.reset();
    // No network in a benchmark: Google places' previews answer none, as snapshots do.
    store.preview = [](const platform::URL&, MarkdownMapSnapshotStore::Answer answer) { answer(nullptr); };
    std::vector<std::pair<MarkdownRichLink, MarkdownMapPlace>> cards;
    for (int index = 0; index < 200; ++index) {
        MarkdownMapPlace place{48.2 + index * 0.001,
                               16.3,
                               "Place " + std::to_string(index),
                               std::nullopt,
                               index % 5 == 0 ? MarkdownMapPlace::Provider::google : MarkdownMapPlace::Provider::apple,
                               true};
        auto link = MarkdownRichLink::place(place, "Café number " + std::to_string(index), "Herrengasse 14, 1010 Wien",
                                            Date::fromUnix(1748781000), platform::TimeZone::named("Europe/Vienna"));
        cards.emplace_back(std::move(link), place);
    }
    // One window's worth of pixels; the cards are laid over it in a grid that repeats, as many
    // cards as a long note shows over one frame's scrolling.
    const int side = 320, columns = 4, rows = 3;
    QImage image(columns * side, rows * side, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        const double started = bench::threadCPUSeconds();
        image.fill(Qt::white);
        QPainter painter(&image);
        {
            ui::QPainterContext context(painter, image.height());
            for (std::size_t index = 0; index < cards.size(); ++index) {
                const ui::Rect rect(static_cast<double>(index % columns) * side,
                                    static_cast<double>(index / columns % rows) * side, side, side);
                MarkdownLayoutManager::drawCard(context, cards[index].first, MarkdownRichLinkSize::large, rect, nullptr,
                                                &cards[index].second, &store);
            }
        }
        painter.end();
        const double frame = bench::threadCPUSeconds() - started;
        frames.push_back(frame);
        state.SetIterationTime(frame);
        // The loads the misses started answer none; they are kept pending no longer than a frame.
        queue.runDue();
    }
    state.counters["p50_ms"] = bench::percentile(frames, 0.5) * 1000;
    state.counters["p99_ms"] = bench::percentile(frames, 0.99) * 1000;
}
BENCHMARK(BM_TwoHundredPlaceCardsPerFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
}  // namespace tovu
