// PDF embeds at real sizes: the 20 A4 pages of a drawn document rendered at scale 2 by a pager
// (the embed's page stepper), beside `pdftoppm -r 144` rendering the same pages, by wall-clock
// time, alternately; "ratio" is pdftoppm's time over ours (goal: at least 1). Then stepping through
// the pages as the stepper does, each step's page prefetched while the last was shown: the step's
// 99th percentile (goal: below 16 ms).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_pdf_pager`.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPDFPager.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int pageCount = 20;
constexpr ui::Size a4{595, 842};

const std::filesystem::path& document() {
    static const bench::ScratchFolder folder("tovu-bench-pdf");
    static const std::filesystem::path file = [] {
        const auto path = folder.path() / "report.pdf";
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), a4.width, a4.height);
        cairo_t* context = cairo_create(surface);
        cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context, 10);
        for (int page = 0; page < pageCount; ++page) {
            cairo_set_source_rgb(context, 0.2, 0.4, 0.8);
            cairo_rectangle(context, 50, 50, 495, 120);
            cairo_fill(context);
            cairo_set_source_rgb(context, 0, 0, 0);
            for (int line = 0; line < 55; ++line) {
                cairo_move_to(context, 50, 200 + line * 11.5);
                cairo_show_text(context, ("Page " + std::to_string(page + 1) +
                                          ": the quarterly numbers, their sources and what we make of them, line " +
                                          std::to_string(line + 1))
                                             .c_str());
            }
            for (int i = 0; i < 40; ++i) {
                cairo_move_to(context, 50 + i * 12, 830);
                cairo_line_to(context, 60 + i * 12, 820 - (i * 37 % 60));
            }
            cairo_stroke(context);
            cairo_show_page(context);
        }
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return path;
    }();
    return file;
}

double oursSeconds() {
    const auto started = Clock::now();
    MarkdownEmbedPDFPager pager(document());
    if (pager.openNow().pageCount != pageCount) throw std::runtime_error("the document did not open");
    for (int page = 0; page < pageCount; ++page) {
        if (!pager.renderNow(page, a4, 2)) throw std::runtime_error("a page did not render");
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double peerSeconds() {
    bench::ScratchFolder out("tovu-bench-pdftoppm");
    const std::string command = "pdftoppm -r 144 -f 1 -l " + std::to_string(pageCount) + " '" + document().string() +
                                "' '" + (out.path() / "page").string() + "'";
    return bench::commandSeconds(command, "pdftoppm");
}

void BM_PagesAtScaleTwoBesidePdftoppm(benchmark::State& state) {
    oursSeconds();
    peerSeconds();
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds(); }, [&] { return peerSeconds(); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms_per_page"] = ours / runs / pageCount * 1e3;
    state.counters["pdftoppm_ms_per_page"] = theirs / runs / pageCount * 1e3;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_PagesAtScaleTwoBesidePdftoppm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// A step forward waits only for its page, which the prefetch after the last step rendered while
// the reader looked at that one (here: while the prefetch's own work ran to its end).
void BM_PrefetchedStep(benchmark::State& state) {
    std::vector<double> steps;
    for (auto _ : state) {
        MarkdownEmbedPDFPager pager(document());
        pager.openNow();
        pager.renderNow(0, a4, 2);
        for (int page = 1; page < pageCount; ++page) {
            pager.prefetchNow(page - 1, a4, 2);
            const auto started = Clock::now();
            const auto shown = pager.renderNow(page, a4, 2);
            steps.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            if (!shown) throw std::runtime_error("a page did not render");
        }
    }
    state.counters["step_p50_ms"] = bench::percentile(steps, 0.5) * 1e3;
    state.counters["step_p99_ms"] = bench::percentile(steps, 0.99) * 1e3;
}
BENCHMARK(BM_PrefetchedStep)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
