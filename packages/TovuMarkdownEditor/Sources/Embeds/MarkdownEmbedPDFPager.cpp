/*
 * Opens one PDF file on first need and renders its pages on a serial queue, holding the few latest
 * pictures for one page size. The public methods wrap calls on a shared state: the asynchronous
 * ones post the call and hand its answer to the main queue, the waiting ones run it through sync
 * and return it. The state has no lock because its mutable parts are touched on that queue alone;
 * url() reads a path that is set once, in the constructor.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPDFPager.h"

#include "TovuPlatform/pdf/PdfDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tovu {

// The pager's state, reached only from its queue.
struct MarkdownEmbedPDFPager::State {
    std::filesystem::path url;
    std::optional<platform::PdfDocument> document;
    bool opened = false;
    std::map<int, std::shared_ptr<const platform::Image>> cache;
    std::vector<int> recent;  // least recently used first
    ui::Size cachedSize;

    platform::PdfDocument* openDocument() {
        if (!opened) {
            // Set before the attempt, so a failed open is remembered just like a successful one.
            opened = true;
            document = platform::PdfDocument::open(url);
        }
        return document ? &*document : nullptr;
    }

    static std::optional<double> aspectOf(const std::optional<platform::PdfDocument::Box>& box) {
        // The comparisons are negated so that a NaN side is refused together with zero and
        // negative ones.
        if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
        return box->width / box->height;
    }

    Opening open() {
        Opening opening;
        struct stat info {};
        // Taken apart from opening the PDF, so a file that exists but does not open still reports
        // its size, with a page count of 0.
        if (::stat(url.c_str(), &info) == 0) opening.fileSize = static_cast<std::int64_t>(info.st_size);
        if (auto* pdf = openDocument()) {
            opening.pageCount = pdf->pageCount();
            if (opening.pageCount > 0) opening.aspect = aspectOf(pdf->cropBox(0));
        }
        return opening;
    }

    void touch(int page) {
        // Erasing first keeps a page at most once in the list, so its length matches the cache's,
        // which the eviction in store() relies on.
        std::erase(recent, page);
        recent.push_back(page);
    }

    void store(std::shared_ptr<const platform::Image> image, int page) {
        cache[page] = std::move(image);
        touch(page);
        // With pages 0, 1 and 2 held in that order, storing page 3 drops page 0 and leaves 1, 2,
        // 3.
        while (recent.size() > cacheLimit) {
            cache.erase(recent.front());
            recent.erase(recent.begin());
        }
    }

    static int pixels(double points, double scale) {
        // 612 points at scale 2 give 1224 pixels. NaN and anything below 1 become 1, and the upper
        // bound is applied before the cast because converting a double beyond int's range is
        // undefined.
        const double rounded = std::round(points * scale);
        if (!(rounded >= 1)) return 1;
        return rounded > 1e6 ? 1000000 : static_cast<int>(rounded);
    }

    std::optional<Rendered> render(int page, ui::Size size, double scale) {
        if (!(size.width > 1) || !(size.height > 1)) return std::nullopt;
        auto* pdf = openDocument();
        if (!pdf || page < 0 || page >= pdf->pageCount()) return std::nullopt;
        const auto box = pdf->cropBox(page);
        if (!box) return std::nullopt;
        // The comparison is with the size that last emptied the cache, not with the last request,
        // so small steps add up: from 600, a width of 600.4 keeps the pictures and 600.8 drops
        // them.
        if (std::abs(size.width - cachedSize.width) > 0.5 || std::abs(size.height - cachedSize.height) > 0.5) {
            cache.clear();
            recent.clear();
            cachedSize = size;
        }
        const auto aspect = aspectOf(box);
        if (const auto hit = cache.find(page); hit != cache.end()) {
            touch(page);
            return Rendered{page, hit->second, size, aspect};
        }
        if (!(box->width > 0) || !(box->height > 0)) return std::nullopt;
        auto drawn = pdf->renderPage(page, pixels(size.width, scale), pixels(size.height, scale));
        if (!drawn) return std::nullopt;
        auto image = std::make_shared<const platform::Image>(std::move(*drawn));
        // The cache gets its own reference, so a later eviction does not take the picture from
        // whoever received it.
        store(image, page);
        return Rendered{page, std::move(image), size, aspect};
    }

    void prefetch(int page, ui::Size size, double scale) {
        // render() refuses pages out of range, so the first and last page need no check here.
        // After page 5 is shown, the list reads 5, 6, 4 and the cache is full.
        render(page + 1, size, scale);
        render(page - 1, size, scale);
    }
};

MarkdownEmbedPDFPager::MarkdownEmbedPDFPager(std::filesystem::path url, platform::MainQueue& mainQueue)
    : state_(std::make_shared<State>()),
      mainQueue_(mainQueue),
      queue_(std::make_unique<platform::SerialQueue>("app.tovu.markdown.pdf-pager")) {
    state_->url = std::move(url);
}

MarkdownEmbedPDFPager::~MarkdownEmbedPDFPager() { queue_.reset(); }

const std::filesystem::path& MarkdownEmbedPDFPager::url() const { return state_->url; }

void MarkdownEmbedPDFPager::open(std::function<void(Opening)> completion) {
    // The work captures the state and the main queue's address instead of the pager, so the answer
    // does not depend on the pager's members. The main queue must outlive the work.
    queue_->async([state = state_, main = &mainQueue_, completion = std::move(completion)]() mutable {
        auto opening = state->open();
        main->async([completion = std::move(completion), opening] { completion(opening); });
    });
}

void MarkdownEmbedPDFPager::render(int page, ui::Size size, double scale,
                                   std::function<void(std::optional<Rendered>)> completion) {
    queue_->async(
        [state = state_, main = &mainQueue_, page, size, scale, completion = std::move(completion)]() mutable {
            auto rendered = state->render(page, size, scale);
            main->async([completion = std::move(completion), rendered = std::move(rendered)] { completion(rendered); });
        });
}

void MarkdownEmbedPDFPager::prefetch(int page, ui::Size size, double scale) {
    queue_->async([state = state_, page, size, scale] { state->prefetch(page, size, scale); });
}

MarkdownEmbedPDFPager::Opening MarkdownEmbedPDFPager::openNow() {
    return queue_->sync([state = state_] { return state->open(); });
}

std::optional<MarkdownEmbedPDFPager::Rendered> MarkdownEmbedPDFPager::renderNow(int page, ui::Size size, double scale) {
    return queue_->sync([state = state_, page, size, scale] { return state->render(page, size, scale); });
}

void MarkdownEmbedPDFPager::prefetchNow(int page, ui::Size size, double scale) {
    queue_->sync([state = state_, page, size, scale] { state->prefetch(page, size, scale); });
}

std::vector<int> MarkdownEmbedPDFPager::cachedPagesNow() {
    return queue_->sync([state = state_] { return state->recent; });
}

}  // namespace tovu
