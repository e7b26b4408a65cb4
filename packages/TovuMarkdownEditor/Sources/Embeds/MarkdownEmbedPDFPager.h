#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuUI/Graphics/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovu {

// The PDF work of one embedded file, off the main thread: opens the document once, tells its page
// count, first-page aspect and file size, and renders pages (their crop boxes) at a point size
// and screen scale, keeping the three most recently shown so that stepping back and forth is
// instant.
//
// Contract:
// - Calls run one at a time, in order, on the pager's own serial queue; the asynchronous forms
//   answer on the main queue given at creation. The "Now" forms wait for their answer and are for
//   threads that may wait (tests, benchmarks), never for the main thread of a program.
// - A file that does not open is never tried again; every render then answers none.
// - Pages are rendered at round(points × scale) pixels per side (at least 1); a requested size that
//   changes by more than half a point empties the cache. Images handed out never change.
// - Destroying the pager waits for the call running on its queue; answers already posted to the
//   main queue still arrive, so the caller checks they are still wanted.
class MarkdownEmbedPDFPager {
public:
    struct Opening {
        int pageCount = 0;
        std::optional<double> aspect;  // width ÷ height of the first page's crop box
        std::optional<std::int64_t> fileSize;
        friend bool operator==(const Opening&, const Opening&) = default;
    };
    struct Rendered {
        int page = 0;
        std::shared_ptr<const platform::Image> image;
        ui::Size size;  // the image's size in points: the requested size
        std::optional<double> aspect;
    };
    static constexpr std::size_t cacheLimit = 3;

    explicit MarkdownEmbedPDFPager(std::filesystem::path url,
                                   platform::MainQueue& mainQueue = platform::MainQueue::shared());
    ~MarkdownEmbedPDFPager();
    MarkdownEmbedPDFPager(const MarkdownEmbedPDFPager&) = delete;
    MarkdownEmbedPDFPager& operator=(const MarkdownEmbedPDFPager&) = delete;

    const std::filesystem::path& url() const;

    void open(std::function<void(Opening)> completion);
    void render(int page, ui::Size size, double scale, std::function<void(std::optional<Rendered>)> completion);
    // Renders the page after, then the page before, into the cache.
    void prefetch(int page, ui::Size size, double scale);

    Opening openNow();
    std::optional<Rendered> renderNow(int page, ui::Size size, double scale);
    void prefetchNow(int page, ui::Size size, double scale);
    // The cached pages, least recently used first.
    std::vector<int> cachedPagesNow();

private:
    struct State;
    std::shared_ptr<State> state_;
    platform::MainQueue& mainQueue_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace tovu
