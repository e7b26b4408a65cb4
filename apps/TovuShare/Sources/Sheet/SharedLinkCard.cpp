/*
 * Paints a shared link as a card with its title, description, host and pictures, and fetches those
 * pictures in the background. present stores the link and starts a load for each picture address
 * that changed. A pool thread downloads and decodes the picture, blocking on a PictureCollector,
 * then hands the image to queue_, where the card's fields are touched. There the result is kept
 * only if the card still exists and still shows that address. paintEvent works from the stored
 * state alone, so a picture appears with the repaint after its load.
 */
#include "TovuShare/Sheet/SharedLinkCard.h"

#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuShare/Sheet/PlainText.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace tovu {

namespace {

constexpr int columnInsetX = 14;
constexpr int columnInsetY = 12;
constexpr int rowSpacing = 3;
constexpr int spinnerSide = 14;
constexpr int spinnerMargin = 10;
constexpr double pictureTimeout = 30;

// Collects one picture's body, giving up as soon as it is refused or larger than its bound, so a
// huge or endless body costs no more than the bound.
class PictureCollector final : public platform::URLSessionDelegate {
public:
    explicit PictureCollector(std::size_t maximumBytes) : maximumBytes_(maximumBytes) {}

    // The session's calls and the waiting thread share the fields below, so each method takes
    // mutex_. A status outside 200 to 299 refuses the body before any of it is kept.
    void didReceiveResponse(platform::URLSessionDataTask& task, const platform::HTTPURLResponse& response) override {
        std::lock_guard lock(mutex_);
        if (response.statusCode < 200 || response.statusCode > 299) refuse(task);
    }
    void didReceiveData(platform::URLSessionDataTask& task, std::string_view data) override {
        std::lock_guard lock(mutex_);
        if (refused_) return;
        // body_ never exceeds the bound, so the subtraction cannot wrap, as adding the two sizes
        // could. With a bound of 100 and 90 bytes held, 10 more fit and 11 are refused.
        if (data.size() > maximumBytes_ - body_.size()) return refuse(task);
        body_.append(data);
    }
    // done_ is set nowhere else, so a cancelled task must still report its completion here, or
    // wait would block on. An error counts as a refusal, so that half a picture is not decoded.
    void didCompleteWithError(platform::URLSessionDataTask&, const std::optional<platform::URLError>& error) override {
        std::lock_guard lock(mutex_);
        if (error) refused_ = true;
        done_ = true;
        finished_.notify_all();
    }

    // The whole body, or nothing when it was refused.
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
        if (refused_) return std::nullopt;
        return std::move(body_);
    }

private:
    // Called with mutex_ held, so cancel must not call back into this collector on the same
    // thread.
    void refuse(platform::URLSessionDataTask& task) {
        refused_ = true;
        task.cancel();
    }

    const std::size_t maximumBytes_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::string body_;
    bool refused_ = false;
    bool done_ = false;
};

QImage decodedPicture(const std::string& bytes) {
    // fromRawData does not copy, so `bytes` has to stay alive while the reader works, as it does
    // within this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are decoded, so a huge picture can be scaled down
    // while reading. One twice as wide as maximumSide and just as high as it comes out at
    // maximumSide by half of that. When the size cannot be told, the result is a null image.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    if (size.width() > SharedLinkCard::maximumSide || size.height() > SharedLinkCard::maximumSide) {
        reader.setScaledSize(
            size.scaled(SharedLinkCard::maximumSide, SharedLinkCard::maximumSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}

// Lays `text` out in at most `maximumLines` lines of `width`, the last one cut with an ellipsis when
// more text follows; paints it when a painter is given. Returns the height taken.
int textBlock(QPainter* painter, const QString& text, const QFont& font, const QColor& color, QPoint origin, int width,
              int maximumLines) {
    // paintEvent calls this once without a painter to measure and once with one to draw; text,
    // font, width and line count must be the same in both calls, or the heights disagree.
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    while (lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lastStart = line.textStart();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    // One line more than allowed is tried, only to learn whether text is left over.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (lines.isEmpty()) return 0;
    // The last line carries the rest of the text, cut where it no longer fits.
    if (more) lines.last() = metrics.elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    if (painter) {
        painter->setFont(font);
        painter->setPen(color);
        int y = origin.y();
        for (const auto& line : lines) {
            // drawText at a point sets the baseline, so the ascent is added to the line's top.
            painter->drawText(QPoint(origin.x(), y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    }
    return static_cast<int>(lines.size()) * metrics.lineSpacing();
}

}  // namespace

SharedLinkCard::SharedLinkCard(QWidget* parent, platform::MainQueue* queue)
    : QWidget(parent),
      queue_(queue ? *queue : platform::MainQueue::shared()),
      self_(std::make_shared<SharedLinkCard*>(this)) {
    setFixedHeight(cardHeight);
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make one turn, which takes 960 ms at 80 ms a step. Only the
        // spinner's square is repainted.
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update(width() - spinnerMargin - spinnerSide, spinnerMargin, spinnerSide, spinnerSide);
    });
}

// Ends the weak pointers held by loads still under way, so their results are dropped. The card
// must be destroyed on the thread that runs queue_, or it could go between a load's check and its
// use.
SharedLinkCard::~SharedLinkCard() { self_.reset(); }

std::string SharedLinkCard::displayedTitle(const MarkdownRichLink& link) {
    return link.title.empty() ? link.url : link.title;
}

// Takes the link's own host first, then the one in its address, then the whole address. A host
// that cannot be percent-decoded is shown undecoded.
std::string SharedLinkCard::hostText(const MarkdownRichLink& link) {
    if (link.host) return *link.host;
    const auto url = platform::URL::parse(link.url);
    if (!url || !url->host() || url->host()->empty()) return link.url;
    return platform::removingPercentEncoding(*url->host()).value_or(*url->host());
}

// An address that does not parse counts as none, so no load starts for it.
std::optional<std::string> SharedLinkCard::pictureAddress(const std::optional<std::string>& value) {
    if (!value || !platform::URL::parse(*value)) return std::nullopt;
    return value;
}

// Blocks until the download ends, so it belongs on a pool thread. An address that is not HTTP, a
// refused body and a failed decoding all give a null image.
QImage SharedLinkCard::loadPicture(const std::string& address, std::size_t maximumBytes) {
    const auto url = platform::URL::parse(address);
    if (!url || !url->isHTTP()) return {};
    platform::URLRequest request(*url);
    request.httpMethod = "GET";
    request.timeoutInterval = pictureTimeout;
    auto collector = std::make_shared<PictureCollector>(maximumBytes);
    const auto task = TovuNetwork::shared().dataTask(request, collector);
    task->resume();
    const auto body = collector->wait();
    return body ? decodedPicture(*body) : QImage();
}

void SharedLinkCard::present(const MarkdownRichLink& link, bool isResolving) {
    link_ = link;
    isResolving_ = isResolving;
    if (isResolving) {
        // Starting a running timer restarts its interval, so frequent calls of present could hold
        // the animation still.
        if (!spinner_->isActive()) spinner_->start();
    } else {
        spinner_->stop();
    }
    setAccessibleName(qText("Link to " + displayedTitle(link) + " on " + hostText(link)));
    show(&SharedLinkCard::thumbnail_, pictureAddress(link.image), maximumImageBytes);
    show(&SharedLinkCard::favicon_, pictureAddress(link.favicon), maximumFaviconBytes);
    update();
}

// The member pointer lets the thumbnail and the favicon share this code, each with its own address
// and bound.
void SharedLinkCard::show(Picture SharedLinkCard::*picture, std::optional<std::string> address,
                          std::size_t maximumBytes) {
    auto& shown = this->*picture;
    // The address is recorded before the load starts, so the same one is not fetched again while
    // it loads, nor after it failed. A new address clears the old image at once.
    if (shown.address == address) return;
    shown = Picture{address, QImage()};
    if (!address) return;
    std::weak_ptr<SharedLinkCard*> card = self_;
    auto& queue = queue_;
    // The queue is captured by reference and must outlive the load; the card need not, as it is
    // held by a weak pointer.
    platform::ThreadPool::shared().async([card, picture, address = *address, maximumBytes, &queue] {
        auto image = loadPicture(address, maximumBytes);
        queue.async([card, picture, address, image = std::move(image)]() mutable {
            const auto alive = card.lock();
            if (!alive) return;
            SharedLinkCard& self = **alive;
            // Counts failed and outdated loads too, as long as the card exists.
            ++self.finishedLoads_;
            auto& current = self.*picture;
            // A load for an address the card no longer shows is dropped.
            if (current.address != address) return;
            current.image = std::move(image);
            self.update();
        });
    });
}

// Without a thumbnail, a card 440 wide has its text from 14 on, 412 wide. In a very narrow card
// the width stops at 0.
QRect SharedLinkCard::textColumn() const {
    const int left = (hasThumbnail() ? thumbnailWidth : 0) + columnInsetX;
    return QRect(left, columnInsetY, std::max(0, width() - left - columnInsetX), cardHeight - 2 * columnInsetY);
}

void SharedLinkCard::paintEvent(QPaintEvent*) {
    if (!link_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), MarkdownRichLinkPalette::cardRadius, MarkdownRichLinkPalette::cardRadius);
    // Set before anything is drawn, so the background and the thumbnail both get the rounded
    // corners.
    painter.setClipPath(outline);

    const bool isDark = palette().color(QPalette::Window).lightness() < 128;
    const auto surface = MarkdownRichLinkPalette::surface(link_->accent, isDark);
    painter.fillRect(rect(), QColor::fromRgbF(static_cast<float>(surface.red), static_cast<float>(surface.green),
                                              static_cast<float>(surface.blue), static_cast<float>(surface.opacity)));

    if (hasThumbnail() && !thumbnail_.image.isNull()) {
        // Scaled to fill its frame, the overflow cut away.
        const QRect frame(0, 0, thumbnailWidth, cardHeight);
        const QSize filled = thumbnail_.image.size().scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // QRect's centre lies half a pixel low for even sizes, hence the 1: in a frame 100 wide
        // the centre is 49, and a picture 200 wide starts at 49 - 100 + 1 = -50, with 50 cut on
        // each side.
        const QRect target(frame.center().x() - filled.width() / 2 + 1, frame.center().y() - filled.height() / 2 + 1,
                           filled.width(), filled.height());
        // The narrower clip is for the picture only; restoring brings back the card's outline for
        // the text.
        painter.save();
        painter.setClipRect(frame, Qt::IntersectClip);
        painter.drawImage(target, thumbnail_.image);
        painter.restore();
    }

    const QColor text = palette().color(QPalette::WindowText);
    const QRect column = textColumn();
    const QFont titleFont = systemFont(15, QFont::DemiBold);
    const QFont descriptionFont = systemFont(12);
    const QFont hostFont = systemFont(11);
    const QString title = qText(displayedTitle(*link_));
    const bool hasDescription = link_->description && !link_->description->empty();
    const QString description = hasDescription ? qText(*link_->description) : QString();
    const int hostHeight =
        std::max(QFontMetrics(hostFont).height(), static_cast<int>(MarkdownRichLinkPalette::faviconSide));

    // The column's rows are centred as a whole in the card's height.
    int height = textBlock(nullptr, title, titleFont, text, {}, column.width(), 2) + rowSpacing + hostHeight;
    if (hasDescription)
        height += textBlock(nullptr, description, descriptionFont, text, {}, column.width(), 2) + rowSpacing;
    // Rows of 50 in a column of 70 start 10 below its top; rows taller than the column start at
    // the top.
    int y = column.top() + std::max(0, (column.height() - height) / 2);
    y += textBlock(&painter, title, titleFont, text, {column.left(), y}, column.width(), 2) + rowSpacing;
    if (hasDescription) {
        y += textBlock(&painter, description, descriptionFont, withAlpha(text, 0.6), {column.left(), y}, column.width(),
                       2) +
             rowSpacing;
    }
    int x = column.left();
    const int side = static_cast<int>(MarkdownRichLinkPalette::faviconSide);
    // Room is kept as soon as there is an address, so the host text does not jump when the icon
    // arrives.
    if (favicon_.address) {
        if (!favicon_.image.isNull())
            painter.drawImage(QRect(x, y + (hostHeight - side) / 2, side, side), favicon_.image);
        x += side + static_cast<int>(MarkdownRichLinkPalette::faviconGap);
    }
    const QFontMetrics hostMetrics(hostFont);
    painter.setFont(hostFont);
    painter.setPen(withAlpha(text, 0.4));
    painter.drawText(QPoint(x, y + (hostHeight - hostMetrics.height()) / 2 + hostMetrics.ascent()),
                     hostMetrics.elidedText(qText(hostText(*link_)), Qt::ElideRight, std::max(0, column.right() - x)));

    if (isResolving_) {
        // The same square that the timer's update repaints; the two must stay equal.
        const QRectF spinner(width() - spinnerMargin - spinnerSide, spinnerMargin, spinnerSide, spinnerSide);
        painter.setPen(QPen(withAlpha(text, 0.5), 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and grow counterclockwise, so the minus turns the
        // arc clockwise. At step 3 it starts at -90 degrees, the bottom, and its 270 degrees leave
        // a quarter open.
        painter.drawArc(spinner.adjusted(1, 1, -1, -1), -spinnerStep_ * 30 * 16, 270 * 16);
    }
}

}  // namespace tovu
