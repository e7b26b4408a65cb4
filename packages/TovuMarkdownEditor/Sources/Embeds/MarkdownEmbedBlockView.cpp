/*
 * Draws one embedded file as a card and handles the presses on it: playback for audio and video,
 * paging for PDFs, and opening for the rest. Creating the card or changing its URL starts an
 * inspection whose answers return on the main queue and fill in the subtitle, duration and aspect.
 * Those answers carry a weak alive_ and a token or pager pointer, so late ones are dropped.
 * Rectangles are computed from the current frame on each use, and drawing and hit testing share
 * them. The media player is made on the first play or seek, and a changed aspect may report a new
 * preferred height to the owner.
 */
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedBlockView.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPictureCache.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedInspection.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedMetrics.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedPlayback.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace tovu {

namespace {

using ui::Rect;

Rect grown(const Rect& r, double dx, double dy) {
    return {r.x() - dx, r.y() - dy, r.width() + 2 * dx, r.height() + 2 * dy};
}
// Written with negated comparisons so that a NaN side also counts as empty.
bool isEmpty(const Rect& r) { return !(r.width() > 0) || !(r.height() > 0); }
// Grows a control's press area beyond its drawn edge: a 22 point button with 8 around it takes
// presses over 38 points. An empty rectangle is refused before growing, so a control that is not
// laid out cannot be hit.
bool hits(const Rect& r, double dx, double dy, ui::Point p) { return !isEmpty(r) && grown(r, dx, dy).contains(p); }

// Trailing slashes are dropped first, so "a/b/" gives "b". The path "/" gives an empty string, for
// which drawLabel draws nothing.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// One label: a line of text in a rectangle, cut as asked, at its natural place or centred.
void drawLabel(ui::GraphicsContext& context, const std::string& text, const ui::Font& font,
               const ui::ColorValue& colour, const Rect& rect, ui::TextRectBreaking breaking, bool centred = false) {
    if (text.empty() || !(rect.width() > 2) || !(rect.height() > 2)) return;
    ui::Attributes attributes;
    attributes.set(ui::AttributeKey::font(), font);
    attributes.set(ui::AttributeKey::foregroundColor(), colour);
    const ui::AttributedString line(platform::toUTF16(text), attributes);
    Rect at = rect;
    if (centred) {
        // Centring needs the text's real width, so the line is laid out once to measure it and
        // then drawn in a narrower rectangle. Text 30 wide in a 54 wide label starts 12 in and
        // gets 31, one point more than measured. Text wider than the label keeps the label's full
        // width and is cut there.
        const auto lines = ui::layoutTextInRect(line, rect.size, breaking, font);
        if (lines.empty()) return;
        const double width = lines.front().line.width();
        at = {rect.x() + std::max(0.0, (rect.width() - width) / 2), rect.y(), std::min(rect.width(), width + 1),
              rect.height()};
    }
    ui::drawTextInRect(context, line, at, breaking, font);
}

// Matches a tab and Unicode space separators, the no-break space among them. Line breaks are
// control characters and do not match. Testing single UTF-16 units is enough because no space
// separator lies outside the basic plane.
bool isTrimmedSpace(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

// Draws the player's frame in place of a player layer: the whole picture, letterboxed. Presses
// fall through to the card.
class MarkdownEmbedBlockView::FrameView final : public ui::View {
public:
    explicit FrameView(MarkdownEmbedBlockView& card) : card_(card) {}

    void draw(ui::GraphicsContext& context, const Rect&) override {
        if (!card_.player_) return;
        const auto& frame = card_.player_->videoFrame();
        const Rect b = bounds();
        if (!frame || frame->width <= 0 || frame->height <= 0 || b.width() <= 1 || b.height() <= 1) return;
        // The smaller ratio fits the whole frame inside. A 1920 by 1080 frame in a 600 by 400 view
        // is scaled by 0.3125 to 600 by 337.5, which leaves 31.25 above and below.
        const double scale = std::min(b.width() / frame->width, b.height() / frame->height);
        const double w = frame->width * scale, h = frame->height * scale;
        // The decoder's picture is the platform image; the graphics contexts draw their own type.
        picture_.width = frame->width;
        picture_.height = frame->height;
        picture_.rgba = frame->rgba;
        context.drawImage(picture_, {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h});
    }
    View* hitTest(ui::Point) override { return nullptr; }

private:
    // The card owns this view as its subview, so the reference stays good for as long as the view
    // is attached.
    MarkdownEmbedBlockView& card_;
    ui::Image picture_;
};

std::string MarkdownEmbedBlockView::displayName(MarkdownEmbedKind kind) {
    switch (kind) {
        case MarkdownEmbedKind::image:
            return "Image";
        case MarkdownEmbedKind::audio:
            return "Audio";
        case MarkdownEmbedKind::video:
            return "Video";
        case MarkdownEmbedKind::pdf:
            return "PDF";
        case MarkdownEmbedKind::file:
            return "File";
        case MarkdownEmbedKind::note:
            return "Note";
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so
    // compilers can warn when a new kind is not handled.
    return "File";
}

MarkdownEmbedBlockView::MarkdownEmbedBlockView(std::string source, std::filesystem::path url, MarkdownEmbedKind kind,
                                               MarkdownEmbedStore::Describer recordingDescriber)
    : source_(std::move(source)), kind_(kind), url_(std::move(url)) {
    // Kept for audio alone, so a describer being set is what the rest of the class tests to choose
    // the recording card over the plain audio card.
    if (kind_ == MarkdownEmbedKind::audio) recordingDescriber_ = std::move(recordingDescriber);
    inspect();
}

MarkdownEmbedBlockView::~MarkdownEmbedBlockView() {
    // The observer is removed while the player still exists. Callbacks already queued need no
    // cancelling, since their weak copies of alive_ expire with the card.
    if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
}

platform::MainQueue& MarkdownEmbedBlockView::mainQueue() const {
    return playerOptions.mainQueue ? *playerOptions.mainQueue : platform::MainQueue::shared();
}

// Runs once per URL: hasInspected_ blocks repeats until update() clears it. Files and notes show
// nothing that has to be read from disk here, so they return before the flag is set. PDFs go
// through the pager instead of the thread pool.
void MarkdownEmbedBlockView::inspect() {
    if (kind_ == MarkdownEmbedKind::file || kind_ == MarkdownEmbedKind::note) return;
    if (hasInspected_) return;
    hasInspected_ = true;
    if (recordingDescriber_) refreshRecording();
    if (kind_ == MarkdownEmbedKind::pdf) {
        openPDF();
        return;
    }
    const std::uint64_t token = ++inspectToken_;
    std::weak_ptr<bool> alive = alive_;
    // The queue is looked up here, on the calling thread, because the worker must not touch the
    // card, which may be gone by the time it runs. The worker uses captured copies, and members
    // are read only back on the main queue, after the alive test.
    platform::MainQueue* queue = &mainQueue();
    platform::ThreadPool::shared().async([this, alive, token, queue, file = url_, kind = kind_] {
        auto result = MarkdownEmbedInspection::inspect(file, kind);
        queue->async([this, alive, token, file, result = std::move(result)] {
            if (alive.expired() || token != inspectToken_ || file != url_) return;
            subtitle_ = result.subtitle;
            duration_ = result.duration;
            // A result without an aspect leaves the known one in place. The height is reported
            // only when the aspect really changed, which spares the owner a needless layout.
            if (result.contentAspect) {
                const bool changed = !contentAspect_ || *contentAspect_ != *result.contentAspect;
                contentAspect_ = result.contentAspect;
                if (changed) reportHeightIfNeeded();
            }
            setNeedsDisplay();
        });
    });
}

// Asks the describer for the recording's title, peaks and status. Each call takes a new token, so
// it may be repeated while an earlier request is still running. The answer is sent through the
// main queue whichever thread the describer calls back on.
void MarkdownEmbedBlockView::refreshRecording() {
    if (!recordingDescriber_) return;
    const std::uint64_t token = ++describeToken_;
    std::weak_ptr<bool> alive = alive_;
    platform::MainQueue* queue = &mainQueue();
    const std::filesystem::path file = url_;
    recordingDescriber_(file, [this, alive, token, queue, file](std::optional<MarkdownRecordingEmbed> recording) {
        queue->async([this, alive, token, file, recording = std::move(recording)]() mutable {
            // An older request's answer may come after a newer one: only the newest counts.
            if (alive.expired() || token != describeToken_ || file != url_) return;
            // The length is copied out first because the next line moves the recording away.
            const std::optional<double> length = recording ? recording->duration : std::nullopt;
            setRecording(std::move(recording));
            // Never over the length of media that is playing.
            if (length && (!duration_ || !isPlaying_)) duration_ = length;
        });
    });
}

void MarkdownEmbedBlockView::setRecording(std::optional<MarkdownRecordingEmbed> recording) {
    if (recording == recording_) return;
    recording_ = std::move(recording);
    setNeedsDisplay();
}

void MarkdownEmbedBlockView::setRecordingTitle(std::optional<std::string> title) {
    if (title == recordingTitle_) return;
    recordingTitle_ = std::move(title);
    setNeedsDisplay();
}

// Points the card at another file. The old player and pager go first, the page state returns to
// its start, and then a new inspection begins. Calling it with the same URL does nothing, so
// playback and the current page are kept.
void MarkdownEmbedBlockView::update(const std::filesystem::path& url) {
    if (url == url_) return;
    url_ = url;
    if (isPlaying_ || player_) stopPlayback();
    dropPlayer();
    pager_.reset();
    preview_.reset();
    pageCount_ = 0;
    pageIndex_ = 0;
    // No page has index -1, so the next render request cannot be mistaken for one already done.
    renderedIndex_ = -1;
    renderedSize_ = {};
    // New tokens make answers still on their way stale. Comparing URLs would not be enough: after
    // a change from A to B and back to A, an old answer for A would match again.
    ++renderToken_;
    ++inspectToken_;
    ++describeToken_;
    hasInspected_ = false;
    inspect();
    setNeedsDisplay();
}

// Takes the player apart in order: the observer while the player still exists, then the view that
// draws its frames, then the player. frameView_ is a borrowed pointer, since addSubview took
// ownership, so it must be cleared along with the removal. The next play or seek builds a new
// player for the current URL.
void MarkdownEmbedBlockView::dropPlayer() {
    if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
    timeObserver_ = 0;
    if (frameView_) {
        frameView_->removeFromSuperview();
        frameView_ = nullptr;
    }
    player_.reset();
}

// Gives the height that suits the content at the present width, plus 40 for the strip below it;
// the local w holds a height. A 16:9 video 640 wide wants 360 + 40 = 400. At 1200 wide its 675 is
// capped to 520, giving 560. Without a positive aspect, or for other kinds, there is no wish.
std::optional<double> MarkdownEmbedBlockView::preferredHeight() const {
    if (!contentAspect_ || !(*contentAspect_ > 0)) return std::nullopt;
    const double w = std::max(frame().width(), 1.0) / *contentAspect_;
    if (kind_ == MarkdownEmbedKind::video) return std::min(w, 520.0) + 40;
    if (kind_ == MarkdownEmbedKind::pdf) return std::min(w, 1400.0) + 40;
    return std::nullopt;
}

void MarkdownEmbedBlockView::reportHeightIfNeeded() {
    if (!(frame().width() > 1)) return;
    const auto wanted = preferredHeight();
    // The -1 stands for nothing reported yet, and as a wanted height is at least 40 the first
    // report passes. Differences up to half a point are ignored, so a report that leads to
    // setFrame() does not set off another.
    if (!wanted || std::fabs(*wanted - reportedHeight_.value_or(-1)) <= 0.5) return;
    // Stored before the call, because the owner may resize the card from inside the callback and
    // come back here.
    reportedHeight_ = wanted;
    if (onPreferredHeightChange) {
        // A copy is called, so the function stays alive even if the owner replaces
        // onPreferredHeightChange while it runs.
        auto tell = onPreferredHeightChange;
        tell(*wanted);
    }
}

// Everything that depends on size follows from here: the frame view, the pixel size asked of the
// player, the preferred height and the PDF page picture. The video size is doubled for a display
// with two pixels per point.
void MarkdownEmbedBlockView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    if (frameView_) frameView_->setFrame(mediaRect());
    if (player_ && kind_ == MarkdownEmbedKind::video) {
        const Rect media = mediaRect();
        player_->setVideoPixelSize(static_cast<int>(media.width() * 2), static_cast<int>(media.height() * 2));
    }
    reportHeightIfNeeded();
    renderPageIfNeeded(false);
}

void MarkdownEmbedBlockView::openPDF() {
    pager_ = std::make_unique<MarkdownEmbedPDFPager>(url_, mainQueue());
    MarkdownEmbedPDFPager* pager = pager_.get();
    std::weak_ptr<bool> alive = alive_;
    pager->open([this, alive, pager](MarkdownEmbedPDFPager::Opening opening) {
        // A URL change made another pager: this answer is for a file no longer shown.
        if (alive.expired() || pager_.get() != pager) return;
        // The page count is set before the height is reported, because a resize in answer to that
        // report reaches renderPageIfNeeded(), which does nothing while the count is zero.
        pageCount_ = opening.pageCount;
        subtitle_ = MarkdownEmbedMetrics::pdfDetail(pageCount_, opening.fileSize);
        if (opening.aspect) {
            const bool changed = !contentAspect_ || *contentAspect_ != *opening.aspect;
            contentAspect_ = opening.aspect;
            if (changed) reportHeightIfNeeded();
        }
        setNeedsDisplay();
        renderPageIfNeeded(false);
    });
}

// Requests a picture of the current page unless the last answered request was for the same index
// and a size within half a point. It is cheap to call from every place where the page, the size or
// the document may have changed.
void MarkdownEmbedBlockView::renderPageIfNeeded(bool prefetchingNeighbours) {
    if (kind_ != MarkdownEmbedKind::pdf || !pager_ || pageCount_ <= 0) return;
    const Rect page = pageRect();
    if (!(page.width() > 1) || !(page.height() > 1)) return;
    if (pageIndex_ == renderedIndex_ && std::fabs(page.width() - renderedSize_.width) <= 0.5 &&
        std::fabs(page.height() - renderedSize_.height) <= 0.5)
        return;
    // Only the newest request may deliver. When the reader steps quickly from page 3 to page 5,
    // the answer for page 4 finds a newer token and is dropped.
    const std::uint64_t token = ++renderToken_;
    // No window tells its pixel density here; pages are made for a display of twice the points.
    constexpr double scale = 2;
    const int index = pageIndex_;
    const ui::Size size = page.size;
    std::weak_ptr<bool> alive = alive_;
    MarkdownEmbedPDFPager* pager = pager_.get();
    pager->render(index, size, scale,
                  [this, alive, pager, token, index, size,
                   prefetchingNeighbours](std::optional<MarkdownEmbedPDFPager::Rendered> rendered) {
                      if (alive.expired() || token != renderToken_ || pager_.get() != pager) return;
                      // Also without a picture, so that the same request is not made again.
                      renderedIndex_ = index;
                      renderedSize_ = size;
                      if (rendered) {
                          preview_ = rendered->image;
                          // Pages of one document can differ in shape, so the card takes on the
                          // aspect of the page now shown and may ask for a new height.
                          if (rendered->aspect) {
                              const bool changed = !contentAspect_ || *contentAspect_ != *rendered->aspect;
                              contentAspect_ = rendered->aspect;
                              if (changed) reportHeightIfNeeded();
                          }
                      }
                      setNeedsDisplay();
                      // Neighbours are requested after the wanted page has arrived, so they do not
                      // delay it. Only stepPage() asks for this; opening and resizing do not.
                      if (prefetchingNeighbours) pager->prefetch(index, size, scale);
                  });
}

// Moves by any number of pages and stops at either end. From index 2, a step of -5 lands on 0.
// From the last index, a step of 1 is clamped back to the same page and returns without a redraw
// or a render.
void MarkdownEmbedBlockView::stepPage(int by) {
    if (pageCount_ < 2) return;
    int target = pageIndex_ + by;
    if (target < 0) {
        if (pageIndex_ == 0) return;
        target = 0;
    } else {
        target = std::min(target, pageCount_ - 1);
        if (target == pageIndex_) return;
    }
    pageIndex_ = target;
    setNeedsDisplay();
    renderPageIfNeeded(true);
}

// The card normally fills the view. A PDF whose page would be taller than 1400 at full width gets
// a narrower, centred card instead, so the page keeps its shape. With a width of 1400 and an
// aspect of 0.7 the page would be 2000 tall, so the card becomes 980 wide and starts at 210.
Rect MarkdownEmbedBlockView::cardRect() const {
    const double w = frame().width(), h = frame().height();
    if (kind_ == MarkdownEmbedKind::pdf && w > 1 && h > 1 && contentAspect_ && *contentAspect_ > 0 &&
        w / *contentAspect_ > 1400) {
        const double c = std::round(*contentAspect_ * 1400);
        return {std::round((w - c) * 0.5), 0, c, h};
    }
    return bounds();
}

// The page's height comes from the card's width and the aspect, not from the view's height, so the
// page is not squeezed while the owner has yet to apply the preferred height. Until an aspect is
// known, the whole area above the footer is returned.
Rect MarkdownEmbedBlockView::pageRect() const {
    const Rect card = cardRect();
    const Rect media{card.x(), 0, card.width(), std::max(card.height() - 40, 0.0)};
    if (!(frame().width() > 1) || !contentAspect_ || !(*contentAspect_ > 0)) return media;
    // On the device pixels of a display of twice the points.
    auto aligned = [](double v) { return std::round(v * 2) / 2; };
    // Rounding to half points puts edges on whole pixels at double density: 100.3 becomes 100.5.
    return {aligned(card.x()), 0, aligned(card.width()), aligned(std::min(card.width() / *contentAspect_, 1400.0))};
}

Rect MarkdownEmbedBlockView::footerRect() const {
    const Rect card = cardRect();
    return {card.x() + 12, card.maxY() - 40, std::max(card.width() - 24, 0.0), 40};
}

// A 22 point square at the footer's right end, for PDFs only. In a footer of 110 points or less it
// is left out, which leaves the room to the name.
std::optional<Rect> MarkdownEmbedBlockView::openControl() const {
    if (kind_ != MarkdownEmbedKind::pdf) return std::nullopt;
    const Rect f = footerRect();
    if (!(f.width() > 110)) return std::nullopt;
    return Rect{f.maxX() - 22, f.midY() - 11, 22, 22};
}

std::optional<MarkdownEmbedBlockView::Stepper> MarkdownEmbedBlockView::stepper() const {
    if (kind_ != MarkdownEmbedKind::pdf || pageCount_ < 2) return std::nullopt;
    const Rect f = footerRect();
    const auto open = openControl();
    const double r = open ? open->minX() - 12 : f.maxX();
    // The two arrows and the label take 22 + 54 + 22 = 98 points. Asking for more than 186 leaves
    // over 76 for the file name after a gap of 12; with less room the stepper is dropped.
    if (!(r - f.minX() > 186)) return std::nullopt;
    const double x = r - 98, m = f.midY();
    return Stepper{{x, m - 11, 22, 22}, {x + 22, m - 8, 54, 16}, {x + 76, m - 11, 22, 22}};
}

Rect MarkdownEmbedBlockView::titleRect() const {
    if (kind_ != MarkdownEmbedKind::audio) return {};
    return {12, 12, std::max(frame().width() - 24, 0.0), 18};
}

// Audio keeps the top 30 points for its title and gives the rest to the controls, while video uses
// the bottom 40. Other kinds get an empty rectangle, which makes transport() empty and its
// controls impossible to hit.
Rect MarkdownEmbedBlockView::transportRect() const {
    const double w = frame().width(), h = frame().height();
    if (kind_ == MarkdownEmbedKind::audio) return {0, 30, w, std::max(h - 30, 0.0)};
    if (kind_ == MarkdownEmbedKind::video) return {0, h - 40, w, 40};
    return {};
}

Rect MarkdownEmbedBlockView::mediaRect() const {
    if (kind_ == MarkdownEmbedKind::video) return {0, 0, frame().width(), std::max(frame().height() - 40, 0.0)};
    if (kind_ == MarkdownEmbedKind::pdf) {
        const Rect card = cardRect();
        return {card.x(), 0, card.width(), std::max(card.height() - 40, 0.0)};
    }
    return {};
}

// Lays the controls out from both ends: buttons and elapsed time from the left, total time from
// the right, and the track in what remains. A width of 300 puts the track from 168 to 242, 74
// points long. A strip too small for controls returns empty rectangles, which drawing and hit
// testing both treat as absent.
MarkdownEmbedBlockView::Transport MarkdownEmbedBlockView::transport() const {
    const Rect t = transportRect();
    if (t.width() <= 24 || t.height() <= 8) return {};
    const double x0 = t.minX() + 12, m = t.midY();
    Transport out;
    out.back = {x0, m - 12, 24, 24};
    out.play = {x0 + 36, m - 13, 26, 26};
    out.forward = {x0 + 74, m - 12, 24, 24};
    out.elapsedLabel = {x0 + 110, m - 8, 38, 16};
    out.durationLabel = {t.maxX() - 50, m - 8, 38, 16};
    const double trackStart = out.elapsedLabel.maxX() + 8;
    const double width = (out.durationLabel.minX() - 8) - trackStart;
    // The knob is 11 wide, so a track no longer than that would leave it nowhere to move.
    if (width > 11) out.track = {trackStart, m - 2, width, 4};
    return out;
}

// Creates the player on first use, so a card that is merely shown opens none. For video it also
// adds the view that draws the frames, and from then on drawCard() leaves out the placeholder.
// Callbacks test alive before touching the card.
platform::MediaPlayer& MarkdownEmbedBlockView::existingOrNewPlayer() {
    if (player_) return *player_;
    player_ = std::make_unique<platform::MediaPlayer>(url_, playerOptions);
    std::weak_ptr<bool> alive = alive_;
    timeObserver_ = player_->addPeriodicTimeObserver(0.25, [this, alive](double seconds) {
        if (!alive.expired()) tick(seconds);
    });
    if (kind_ == MarkdownEmbedKind::video) {
        auto view = std::make_unique<FrameView>(*this);
        view->setFrame(mediaRect());
        frameView_ = static_cast<FrameView*>(addSubview(std::move(view)));
        const Rect media = mediaRect();
        player_->setVideoPixelSize(static_cast<int>(media.width() * 2), static_cast<int>(media.height() * 2));
        player_->onVideoFrame = [this, alive] {
            if (!alive.expired() && frameView_) frameView_->setNeedsDisplay();
        };
    }
    return *player_;
}

// Called about every quarter second of playback. A time that is not finite counts as 0. Playback
// is stopped within 0.05 s of the end, so a 10 s file stops from 9.95 on, and togglePlayback()
// uses the same margin to start over. elapsed_ is kept, so the knob rests where playback ended.
void MarkdownEmbedBlockView::tick(double seconds) {
    elapsed_ = std::isfinite(seconds) ? seconds : 0;
    if (duration_ && elapsed_ >= *duration_ - 0.05) stopPlayback();
    setNeedsDisplay();
}

// Changes only the flag and the look of the button; the player and the shared playback record are
// not touched.
void MarkdownEmbedBlockView::setIsPlaying(bool playing) {
    isPlaying_ = playing;
    setNeedsDisplay();
}

// Pauses but keeps the player and the position, so playback can go on from there. The shared
// playback object is told last, when the card's own state is already settled. A card that has no
// player and is not playing returns without telling it.
void MarkdownEmbedBlockView::stopPlayback() {
    if (!isPlaying_ && !player_) return;
    if (player_) player_->pause();
    isPlaying_ = false;
    setNeedsDisplay();
    MarkdownEmbedPlayback::shared().ended(*this);
}

void MarkdownEmbedBlockView::togglePlayback() {
    if (isPlaying_) {
        if (player_) player_->pause();
        isPlaying_ = false;
        setNeedsDisplay();
        MarkdownEmbedPlayback::shared().ended(*this);
        return;
    }
    // The shared playback object hears of this card before any sound starts.
    MarkdownEmbedPlayback::shared().begin(*this);
    platform::MediaPlayer& player = existingOrNewPlayer();
    // Playing again after the end starts from the beginning instead of stopping at the next tick.
    if (duration_ && elapsed_ >= *duration_ - 0.05) {
        player.seek(0);
        elapsed_ = 0;
    }
    player.play();
    isPlaying_ = true;
    setNeedsDisplay();
}

// Moves by seconds in either direction and stays within the file: at 50 of 60 seconds, a step of
// 15 gives 60. Without a positive duration there is nothing to clamp against or divide by, so it
// returns. A player is made if needed, so a position chosen before the first play holds.
void MarkdownEmbedBlockView::seek(double by) {
    if (!duration_ || !(*duration_ > 0)) return;
    elapsed_ = *duration_ * std::clamp((elapsed_ + by) / *duration_, 0.0, 1.0);
    existingOrNewPlayer().seek(elapsed_);
    setNeedsDisplay();
}

void MarkdownEmbedBlockView::scrub(double x) {
    const Rect track = transport().track;
    if (isEmpty(track) || !duration_ || !(*duration_ > 0)) return;
    // A pointer dragged past either end of the track is held to the start or the end.
    elapsed_ = *duration_ * std::clamp((x - track.minX()) / track.width(), 0.0, 1.0);
    existingOrNewPlayer().seek(elapsed_);
    setNeedsDisplay();
}

std::optional<std::string> MarkdownEmbedBlockView::noteSubpath() const {
    const auto hash = source_.find('#');
    if (hash == std::string::npos) return std::nullopt;
    std::vector<std::u16string> parts;
    const std::u16string rest = platform::toUTF16(std::string_view(source_).substr(hash + 1));
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(u'#', start);
        if (end == std::u16string::npos) end = rest.size();
        std::size_t from = start, to = end;
        while (from < to && isTrimmedSpace(rest[from])) ++from;
        while (to > from && isTrimmedSpace(rest[to - 1])) --to;
        if (to > from) parts.push_back(rest.substr(from, to - from));
        // After the last piece end equals the size, so start passes it and the loop ends.
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::u16string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += u" \u203A ";
        joined += parts[i];
    }
    return platform::toUTF8(joined);
}

void MarkdownEmbedBlockView::draw(ui::GraphicsContext& context, const Rect&) {
    if (bounds().width() <= 1 || bounds().height() <= 1) return;
    ui::Path card;
    card.addRoundedRect(cardRect(), 10, 10);
    context.setFillColor(MarkdownLayoutManager::richLinkSurface(std::nullopt));
    context.fill(card);
    // The surface is filled before clipping, as it has the rounded shape already. The clip is for
    // what follows, such as a PDF page, whose square corners would otherwise stick out.
    context.saveState();
    context.clip(card);
    drawCard(context);
    context.restoreState();
}

void MarkdownEmbedBlockView::drawCard(ui::GraphicsContext& context) {
    switch (kind_) {
        case MarkdownEmbedKind::audio:
            if (recordingDescriber_) {
                drawRecordingCard(context);
            } else {
                drawTitle(context);
                drawTransport(context);
            }
            break;
        case MarkdownEmbedKind::video:
            // Once the frame view exists it draws the video itself, so the placeholder text must
            // not show around a letterboxed frame.
            if (!frameView_) drawPreview(context, mediaRect());
            drawTransport(context);
            break;
        case MarkdownEmbedKind::pdf:
            drawPage(context);
            drawFooter(context);
            break;
        case MarkdownEmbedKind::note:
            drawNoteCard(context);
            break;
        case MarkdownEmbedKind::image:
        case MarkdownEmbedKind::file:
            drawChip(context);
            break;
    }
}

void MarkdownEmbedBlockView::drawTitle(ui::GraphicsContext& context) {
    const Rect title = titleRect();
    if (!(title.height() > 8)) return;
    drawLabel(context, lastPathComponent(source_), ui::Font::system(12, ui::FontWeight::medium),
              ui::SystemColors::label(), title, ui::TextRectBreaking::truncateMiddle);
}

void MarkdownEmbedBlockView::drawPreview(ui::GraphicsContext& context, const Rect& rect) {
    if (rect.width() <= 1 || rect.height() <= 1) return;
    // No poster frame is made: the kind's name stands in until the player shows a picture.
    drawLabel(context, displayName(kind_), ui::Font::system(11), ui::SystemColors::tertiaryLabel(),
              {rect.minX(), rect.midY() - 8, rect.width(), 16}, ui::TextRectBreaking::truncateMiddle, true);
}

void MarkdownEmbedBlockView::drawTransport(ui::GraphicsContext& context) {
    const Transport t = transport();
    if (isEmpty(t.play)) return;
    drawSymbol(context, "gobackward.15", 17, ui::SystemColors::label(), t.back);
    drawSymbol(context, isPlaying_ ? "pause.fill" : "play.fill", 19, ui::SystemColors::label(), t.play);
    drawSymbol(context, "goforward.15", 17, ui::SystemColors::label(), t.forward);
    // An unknown duration counts as 0. The elapsed time is capped to it, so both clocks read zero
    // and the knob stays at the start.
    const double d = duration_.value_or(0);
    const ui::Font digits = ui::Font::system(11);
    drawLabel(context, MarkdownEmbedMetrics::clock(std::min(d, elapsed_)), digits, ui::SystemColors::secondaryLabel(),
              t.elapsedLabel, ui::TextRectBreaking::truncateMiddle);
    // Right-aligned: the text ends at the label's right edge.
    const std::string total = MarkdownEmbedMetrics::clock(d);
    {
        ui::Attributes attributes;
        attributes.set(ui::AttributeKey::font(), digits);
        const auto lines = ui::layoutTextInRect(ui::AttributedString(platform::toUTF16(total), attributes),
                                                t.durationLabel.size, ui::TextRectBreaking::truncateMiddle, digits);
        // The text is measured to place its right edge: 24 points of text in the 38 point label
        // get a rectangle of 25 that begins 13 in. Text that is too wide falls back to the whole
        // label.
        const double width = lines.empty() ? 0 : lines.front().line.width();
        const Rect right{t.durationLabel.maxX() - std::min(width + 1, t.durationLabel.width()), t.durationLabel.y(),
                         std::min(width + 1, t.durationLabel.width()), t.durationLabel.height()};
        drawLabel(context, total, digits, ui::SystemColors::secondaryLabel(), right,
                  ui::TextRectBreaking::truncateMiddle);
    }
    if (isEmpty(t.track)) return;
    const double radius = t.track.height() / 2;
    ui::Path track;
    track.addRoundedRect(t.track, radius, radius);
    context.setFillColor(ui::SystemColors::quaternaryLabel());
    context.fill(track);
    const double f = d > 0 ? std::clamp(elapsed_ / d, 0.0, 1.0) : 0;
    // The length of the played part. At 50 of 200 seconds on a 74 point track it is 18.5, and the
    // knob is centred there. At either end the knob reaches 5.5 past the track, within the 8
    // points kept free beside the labels.
    const double p = f * t.track.width();
    if (p > 0.5) {
        ui::Path progress;
        progress.addRoundedRect({t.track.x(), t.track.y(), p, t.track.height()}, radius, radius);
        context.setFillColor(ui::SystemColors::secondaryLabel());
        context.fill(progress);
    }
    ui::Path knob;
    knob.addEllipse({t.track.x() + p - 5.5, t.track.midY() - 5.5, 11, 11});
    // The saved state keeps the lowered alpha from reaching whatever is drawn after the knob.
    context.saveState();
    context.setAlpha(0.85);
    context.setFillColor(ui::SystemColors::label());
    context.fill(knob);
    context.restoreState();
}

void MarkdownEmbedBlockView::drawPage(ui::GraphicsContext& context) {
    const Rect page = pageRect();
    // The last picture is drawn into the current page rectangle even if it was made for another
    // size, so a resize shows a scaled page until the new one arrives.
    if (preview_ && page.width() > 1 && page.height() > 1) {
        context.drawImage(MarkdownPictureCache::picture(preview_), page);
        return;
    }
    drawPreview(context, mediaRect());
}

void MarkdownEmbedBlockView::drawFooter(ui::GraphicsContext& context) {
    const Rect f = footerRect();
    const auto steps = stepper();
    const auto open = openControl();
    if (steps) {
        drawSymbol(context, "chevron.left", 13,
                   pageIndex_ < 1 ? ui::SystemColors::tertiaryLabel() : ui::SystemColors::label(), steps->previous);
        drawSymbol(context, "chevron.right", 13,
                   pageIndex_ < pageCount_ - 1 ? ui::SystemColors::label() : ui::SystemColors::tertiaryLabel(),
                   steps->next);
        drawLabel(context, fmt::format("{} / {}", pageIndex_ + 1, pageCount_), ui::Font::system(11),
                  ui::SystemColors::secondaryLabel(), steps->label, ui::TextRectBreaking::truncateMiddle, true);
    }
    if (open && open->width() > 1) drawSymbol(context, "arrow.up.forward.square", 15, ui::SystemColors::label(), *open);
    // The name ends 12 points before the leftmost control present. With no control, the added 12
    // cancels the 12 taken off in the next line, and the name gets the footer's full width.
    const double end = steps ? steps->previous.minX() : (open ? open->minX() : f.maxX() + 12);
    drawNameAndDetail(context, {f.x(), f.y(), std::max(end - 12 - f.x(), 0.0), 40});
}

void MarkdownEmbedBlockView::drawNameAndDetail(ui::GraphicsContext& context, const Rect& rect) {
    if (!(rect.width() > 4) || !(rect.height() > 8)) return;
    const double m = rect.midY();
    drawLabel(context, lastPathComponent(source_), ui::Font::system(12, ui::FontWeight::medium),
              ui::SystemColors::label(), {rect.x(), m - 16, rect.width(), 16}, ui::TextRectBreaking::truncateMiddle);
    // Until an inspection has filled in the subtitle, the kind's name stands in its place.
    drawLabel(context, subtitle_.empty() ? displayName(kind_) : subtitle_, ui::Font::system(11),
              ui::SystemColors::secondaryLabel(), {rect.x(), m + 1, rect.width(), 15},
              ui::TextRectBreaking::truncateMiddle);
}

void MarkdownEmbedBlockView::drawNoteCard(ui::GraphicsContext& context) {
    const double m = frame().height() / 2;
    drawSymbol(context, "doc.text", 15, ui::SystemColors::secondaryLabel(), {12, m - 10, 20, 20});
    const double width = std::max(frame().width() - 40 - 12, 0.0);
    // The stem drops the folder and the extension, so Trips/Rome.md shows as Rome. A subpath moves
    // the name up to make room for a second line; without one the name is centred.
    const std::string name = url_.stem().string();
    const ui::Font nameFont = ui::Font::system(12, ui::FontWeight::medium);
    if (const auto subpath = noteSubpath()) {
        drawLabel(context, name, nameFont, ui::SystemColors::label(), {40, m - 17, width, 17},
                  ui::TextRectBreaking::truncateTail);
        drawLabel(context, *subpath, ui::Font::system(11), ui::SystemColors::secondaryLabel(), {40, m + 1, width, 16},
                  ui::TextRectBreaking::truncateTail);
    } else {
        drawLabel(context, name, nameFont, ui::SystemColors::label(), {40, m - 9, width, 18},
                  ui::TextRectBreaking::truncateTail);
    }
}

void MarkdownEmbedBlockView::drawChip(ui::GraphicsContext& context) {
    const double m = frame().height() / 2;
    drawLabel(context, lastPathComponent(source_), ui::Font::system(12, ui::FontWeight::medium),
              ui::SystemColors::label(), {12, m - 9, std::max(frame().width() - 24, 0.0), 18},
              ui::TextRectBreaking::truncateMiddle);
}

// The frames for the button, title, detail line, open mark and waveform. They are given by
// position, so their order must match the struct's members. The title and detail end 38 before the
// right edge, 4 short of the open mark's frame at 34. A card too small gets empty frames, and
// nothing is drawn or hit.
MarkdownEmbedBlockView::RecordingLayout MarkdownEmbedBlockView::recordingLayout() const {
    const double w = frame().width(), h = frame().height();
    if (!(w > 48) || !(h > 40)) return {};
    return {{12, 12, 38, 38},
            {60, 12, std::max(w - 98, 0.0), 20},
            {60, 33, std::max(w - 98, 0.0), 16},
            {w - 34, 6, 28, 28},
            {12, h - 36, w - 24, 24}};
}

std::string MarkdownEmbedBlockView::recordingCardTitle() const {
    if (recordingTitle_) return *recordingTitle_;
    if (recording_) return recording_->fallbackTitle;
    return "Recording";
}

// Joins the recording's detail and its clock with a middle dot, leaving out whichever is empty.
// The measured duration wins over the one the recording states. The elapsed time joins the total
// once playback runs or has passed half a second, so an untouched card shows just the total.
std::string MarkdownEmbedBlockView::recordingDetailLine() const {
    const std::optional<double> total = duration_ ? duration_ : (recording_ ? recording_->duration : std::nullopt);
    std::string clock;
    if (total) {
        clock = MarkdownEmbedMetrics::shortClock(*total);
        if (isPlaying_ || elapsed_ > 0.5)
            clock = MarkdownEmbedMetrics::shortClock(std::min(*total, elapsed_)) + " / " + clock;
    }
    std::string detail = recording_ ? recording_->detail : std::string();
    if (detail.empty()) return clock;
    if (clock.empty()) return detail;
    return detail + " \u00B7 " + clock;
}

void MarkdownEmbedBlockView::drawRecordingCard(ui::GraphicsContext& context) {
    const RecordingLayout layout = recordingLayout();
    if (isEmpty(layout.playFrame)) return;
    drawCircledSymbol(context, isPlaying_ ? "pause.circle.fill" : "play.circle.fill", layout.playFrame);
    drawLabel(context, recordingCardTitle(), ui::Font::system(15, ui::FontWeight::semibold), ui::SystemColors::label(),
              layout.titleFrame, ui::TextRectBreaking::truncateTail);
    // A status takes the place of the whole detail line, clock included.
    drawLabel(context, recording_ && recording_->status ? *recording_->status : recordingDetailLine(),
              ui::Font::system(12), ui::SystemColors::secondaryLabel(), layout.detailFrame,
              ui::TextRectBreaking::truncateTail);
    drawSymbol(context, "quote.bubble", 16, ui::SystemColors::secondaryLabel(), layout.openFrame);
    drawRecordingWaveform(context, layout.waveformFrame);
}

void MarkdownEmbedBlockView::drawCircledSymbol(ui::GraphicsContext& context, const std::string& name,
                                               const Rect& rect) {
    // A white mark on a purple disc: the disc first, then the symbol, whose mark is cut out of its
    // circle, over a white disc that shows through the cut.
    ui::Path disc;
    const double side = rect.width();
    // The white disc spans 0.6 of the side, 22.8 points for a 38 point button, so it fills the
    // cut-out mark while staying inside the purple circle.
    disc.addEllipse({rect.midX() - side * 0.3, rect.midY() - side * 0.3, side * 0.6, side * 0.6});
    context.setFillColor(ui::Color::white());
    context.fill(disc);
    drawSymbol(context, name, side, MarkdownEmbedMetrics::brandPurple(), rect);
}

void MarkdownEmbedBlockView::drawRecordingWaveform(ui::GraphicsContext& context, const Rect& rect) {
    if (!(rect.width() > 8)) return;
    // Each bar is 3 wide with a gap of 2, and the last needs no gap, hence the added 2. A width of
    // 276 gives 278 / 5 = 55 bars, which cover 273 points.
    const int count = static_cast<int>((rect.width() + 2) / 5);
    const auto bars = MarkdownEmbedMetrics::resample(recording_ ? recording_->peaks : std::vector<float>(), count);
    ui::Path path;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Silent parts still get a bar 3 points high, as tall as it is wide, so they show as dots.
        const double height = std::max(rect.height() * bars[i], 3.0);
        path.addRoundedRect({rect.minX() + 5.0 * static_cast<double>(i), rect.midY() - height / 2, 3, height}, 1.5,
                            1.5);
    }
    // When resampling gives no bars, a thin line across the middle stands for the waveform and can
    // still show progress.
    if (bars.empty()) path.addRoundedRect({rect.minX(), rect.midY() - 1, rect.width(), 2}, 1, 1);
    context.setFillColor(recording_ && recording_->status ? ui::SystemColors::quaternaryLabel()
                                                          : ui::SystemColors::tertiaryLabel());
    context.fill(path);
    const std::optional<double> total = duration_ ? duration_ : (recording_ ? recording_->duration : std::nullopt);
    if (total && *total > 0 && elapsed_ > 0) {
        context.saveState();
        // The played part is the same path filled again in purple under a clip, so the edge can
        // fall inside a bar. The clip reaches 2 points further above and below, because bars
        // raised to their least height may exceed the frame.
        context.clip(Rect{rect.minX(), rect.minY() - 2, std::clamp(elapsed_ / *total, 0.0, 1.0) * rect.width(),
                          rect.height() + 4});
        context.setFillColor(MarkdownEmbedMetrics::brandPurple());
        context.fill(path);
        context.restoreState();
    }
}

// The play button is tested first, so it wins wherever its grown area meets the waveform's. A
// press on the waveform seeks at once and starts a scrub that later drags continue.
void MarkdownEmbedBlockView::handleRecordingPress(ui::Point p) {
    const RecordingLayout layout = recordingLayout();
    if (hits(layout.playFrame, 8, 8, p)) return togglePlayback();
    if (hits(layout.waveformFrame, 0, 10, p)) {
        isScrubbing_ = true;
        seekRecording(p.x);
        return;
    }
    if (hits(layout.openFrame, 6, 6, p) && onOpen) onOpen(url_);
}

void MarkdownEmbedBlockView::handleRecordingDrag(ui::Point p) {
    // The pointer's height is ignored, so a drag that strays above or below the waveform keeps
    // seeking.
    if (!isEmpty(recordingLayout().waveformFrame)) seekRecording(p.x);
}

void MarkdownEmbedBlockView::seekRecording(double x) {
    const Rect wave = recordingLayout().waveformFrame;
    if (!duration_ || !(*duration_ > 0) || isEmpty(wave)) return;
    elapsed_ = std::clamp((x - wave.minX()) / wave.width(), 0.0, 1.0) * *duration_;
    existingOrNewPlayer().seek(elapsed_);
    setNeedsDisplay();
}

// Draws a symbol centred in the rectangle, keeping one picture per name, size and resolved colour.
// Pictures are made at two pixels per point, so a size of 17 asks for 34. A symbol without a
// picture draws nothing and is not stored, so it is asked for again at the next draw.
void MarkdownEmbedBlockView::drawSymbol(ui::GraphicsContext& context, const std::string& name, double size,
                                        const ui::ColorValue& colour, const Rect& rect) {
    if (!(rect.width() > 1)) return;
    const ui::Color resolved = context.resolve(colour);
    // The picture holds the colour resolved for the appearance, so the appearance is in the key.
    const std::string key = fmt::format("{}|{:.1f}|{:.3f},{:.3f},{:.3f},{:.3f}", name, size, resolved.red,
                                        resolved.green, resolved.blue, resolved.alpha);
    auto found = symbols_.find(key);
    if (found == symbols_.end()) {
        ui::Image image = ui::SymbolImages::pixels(name, static_cast<int>(std::lround(size * 2)), resolved);
        if (image.width <= 0) return;
        found = symbols_.emplace(key, std::move(image)).first;
    }
    context.drawImage(found->second, {rect.midX() - size / 2, rect.midY() - size / 2, size, size});
}

void MarkdownEmbedBlockView::mouseDown(const ui::MouseEvent& event) {
    // Each press starts clean, even if the mouse-up of an earlier scrub did not arrive here.
    isScrubbing_ = false;
    const ui::Point p = convertFromRoot(event.location);
    if (event.clickCount >= 2 && (kind_ == MarkdownEmbedKind::file || kind_ == MarkdownEmbedKind::note)) {
        // The first press opened it already; a second window for the same double-click helps nobody.
        return;
    }
    // A double-click on the open button opens the file once, with its first press.
    if (event.clickCount >= 2) {
        if (const auto open = openControl(); open && hits(*open, 8, 8, p)) return;
    }
    // A double-click on free space opens the file. On a control it counts as one more press, so
    // two quick clicks on an arrow turn two pages.
    if (event.clickCount == 2 && !isControl(p)) {
        if (onOpen) onOpen(url_);
        return;
    }
    handlePress(p);
}

// Sends one press to the first thing it hits. A note takes the press anywhere, and a recording
// card has its own layout. The remaining tests need no check of the kind, because controls a kind
// lacks have empty rectangles that cannot be hit.
void MarkdownEmbedBlockView::handlePress(ui::Point p) {
    if (kind_ == MarkdownEmbedKind::note) {
        if (onOpenNote) onOpenNote(source_);
        return;
    }
    if (recordingDescriber_) return handleRecordingPress(p);
    if (const auto open = openControl(); open && hits(*open, 8, 8, p)) {
        if (onOpen) onOpen(url_);
        return;
    }
    if (const auto steps = stepper()) {
        if (hits(steps->previous, 8, 8, p)) return stepPage(-1);
        if (hits(steps->next, 8, 8, p)) return stepPage(1);
    }
    const Transport t = transport();
    if (hits(t.play, 6, 6, p)) return togglePlayback();
    if (hits(t.back, 6, 6, p)) return seek(-15);
    if (hits(t.forward, 6, 6, p)) return seek(15);
    if (hits(t.track, 4, 12, p)) {
        isScrubbing_ = true;
        scrub(p.x);
        return;
    }
    // Tested after the controls; the media area ends where the video's strip begins. A click on
    // the picture plays or pauses.
    if (kind_ == MarkdownEmbedKind::video && mediaRect().contains(p)) return togglePlayback();
    if (kind_ == MarkdownEmbedKind::file && onOpen) onOpen(url_);
}

// Tells mouseDown() whether a double-click belongs to a control. The rectangles and margins must
// match those in handlePress() and handleRecordingPress(); if they differed, a quick second press
// near a control's edge would open the file.
bool MarkdownEmbedBlockView::isControl(ui::Point p) const {
    if (recordingDescriber_) {
        const RecordingLayout layout = recordingLayout();
        return hits(layout.playFrame, 8, 8, p) || hits(layout.waveformFrame, 0, 10, p) ||
               hits(layout.openFrame, 6, 6, p);
    }
    const Transport t = transport();
    if (hits(t.play, 6, 6, p) || hits(t.back, 6, 6, p) || hits(t.forward, 6, 6, p) || hits(t.track, 4, 12, p))
        return true;
    if (const auto steps = stepper(); steps && (hits(steps->previous, 8, 8, p) || hits(steps->next, 8, 8, p)))
        return true;
    if (const auto open = openControl(); open && hits(*open, 8, 8, p)) return true;
    return kind_ == MarkdownEmbedKind::video && mediaRect().contains(p);
}

void MarkdownEmbedBlockView::mouseDragged(const ui::MouseEvent& event) {
    // A drag counts only if its press began on the track or waveform; it then goes on wherever the
    // pointer moves, until the button is released.
    if (!isScrubbing_) return;
    const ui::Point p = convertFromRoot(event.location);
    if (recordingDescriber_) return handleRecordingDrag(p);
    scrub(p.x);
}

void MarkdownEmbedBlockView::mouseUp(const ui::MouseEvent&) { isScrubbing_ = false; }

// Builds a new menu for each request. The menu is shared and may outlive the card, so each action
// tests alive before using the pointer. The const_cast is needed because the actions use the card
// after this const method has returned.
std::shared_ptr<ui::Menu> MarkdownEmbedBlockView::menu() const {
    auto menu = std::make_shared<ui::Menu>();
    std::weak_ptr<bool> alive = alive_;
    auto* self = const_cast<MarkdownEmbedBlockView*>(this);
    if (kind_ == MarkdownEmbedKind::note) {
        menu->add(ui::MenuItem::command(u"Open Note", "followNote", [self, alive](const ui::MenuItem&) {
            if (!alive.expired() && self->onOpenNote) self->onOpenNote(self->source_);
        }));
    }
    // The handler and the URL are read when the item is chosen, so a URL changed while the menu is
    // open is the one used.
    menu->add(ui::MenuItem::command(u"Open in Default App", "openInDefaultApp", [self, alive](const ui::MenuItem&) {
        if (!alive.expired() && self->onOpen) self->onOpen(self->url_);
    }));
    // The item appears only if a reveal handler is set as the menu is built, and the handler is
    // tested again when the item is chosen.
    if (onReveal) {
        menu->add(ui::MenuItem::command(u"Reveal in Finder", "revealInFinder", [self, alive](const ui::MenuItem&) {
            if (!alive.expired() && self->onReveal) self->onReveal(self->url_);
        }));
    }
    return menu;
}

void MarkdownEmbedBlockView::rightMouseDown(const ui::MouseEvent& event) {
    popUpContextMenu(menu(), convertFromRoot(event.location));
}

}  // namespace tovu
