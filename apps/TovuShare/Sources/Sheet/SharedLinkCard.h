#pragma once

#include "TovuMarkdown/Model/MarkdownRichLink.h"

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace tovu {

namespace platform {
class MainQueue;
}

// The shared link as a card: a thumbnail at the left, then the title, the description and a row
// with the favicon and the host, on a surface tinted by the card's accent; a spinner in the
// top-trailing corner while the page is still being read. The pictures load in the background
// (http and https only, bounded in bytes and in size) and the card redraws when they arrive. Main
// thread only.
class SharedLinkCard : public QWidget {
public:
    static constexpr int cardHeight = 96;
    static constexpr int thumbnailWidth = 92;
    // Pictures larger than this are not read; larger images are decoded scaled down to fit
    // within maximumSide × maximumSide.
    static constexpr std::size_t maximumImageBytes = 5 * 1024 * 1024;
    static constexpr std::size_t maximumFaviconBytes = 512 * 1024;
    static constexpr int maximumSide = 4096;

    // Loaded pictures are handed back on `queue` (the program's main queue when none is given).
    explicit SharedLinkCard(QWidget* parent = nullptr, platform::MainQueue* queue = nullptr);
    ~SharedLinkCard() override;

    // Shows a card; picture loads restart only when their addresses change.
    void present(const MarkdownRichLink& link, bool isResolving);

    // The title shown: the card's title, or its address when the title is empty.
    static std::string displayedTitle(const MarkdownRichLink& link);
    // The host line: the card's host when it has one (even empty), else the address's host without
    // percent-encoding, else the whole address.
    static std::string hostText(const MarkdownRichLink& link);
    // The address of the thumbnail or favicon when it is set and reads as an address.
    static std::optional<std::string> pictureAddress(const std::optional<std::string>& value);
    // Reads a picture at an http or https address, at most `maximumBytes` of it; a null image when
    // the address is of another kind, the server refuses, the body is larger or does not decode.
    // Blocks; the card calls it off the main thread.
    static QImage loadPicture(const std::string& address, std::size_t maximumBytes);

    // For tests: what the card shows.
    const std::optional<MarkdownRichLink>& link() const { return link_; }
    bool isResolving() const { return isResolving_; }
    bool hasThumbnail() const { return thumbnail_.address.has_value(); }
    const QImage& thumbnail() const { return thumbnail_.image; }
    const QImage& favicon() const { return favicon_.image; }
    // Where the text column lies in the card.
    QRect textColumn() const;
    // How many picture loads have finished (loaded or failed) since the card was made.
    int finishedLoads() const { return finishedLoads_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Picture {
        std::optional<std::string> address;
        QImage image;
    };
    void show(Picture SharedLinkCard::*picture, std::optional<std::string> address, std::size_t maximumBytes);

    platform::MainQueue& queue_;
    std::optional<MarkdownRichLink> link_;
    bool isResolving_ = false;
    Picture thumbnail_;
    Picture favicon_;
    int finishedLoads_ = 0;
    QTimer* spinner_ = nullptr;
    int spinnerStep_ = 0;
    // Shared with loads under way, which deliver only while the card still exists.
    std::shared_ptr<SharedLinkCard*> self_;
};

}  // namespace tovu
