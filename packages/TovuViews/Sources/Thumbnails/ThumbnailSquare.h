#pragma once

#include "TovuPlatform/image/Image.h"
#include "TovuUI/Appearance/Appearance.h"

#include <QWidget>

#include <memory>
#include <string>

class QPainter;

namespace tovu::ui {

// What a file's thumbnail square shows: its picture when there is one, else a symbol.
struct ThumbnailSquareContent {
    std::shared_ptr<const platform::Image> picture;
    std::string symbolName;
    // Pictures of photos and videos fill the square and are cropped; others fit inside it.
    bool fillsSquare = false;

    friend bool operator==(const ThumbnailSquareContent&, const ThumbnailSquareContent&) = default;
};

// Draws one thumbnail square: a rounded square in the faintest fill, the picture (filling or
// fitting) or the symbol at 0.45 of the side in the secondary colour, all clipped to the rounded
// square, and a hairline border inside its edge.
class ThumbnailSquare {
public:
    static constexpr double cornerRadius = 6;
    static constexpr double borderWidth = 0.5;

    // Draws into `painter` in a square of `side` points at `origin`; the painter's device gives
    // the scale the symbol is rendered at.
    static void draw(QPainter& painter, QPointF origin, double side, const ThumbnailSquareContent& content,
                     const Appearance& appearance);
};

// A widget of a fixed square size showing thumbnail content; the owner sets the content whenever
// its model announces a change.
class ThumbnailSquareWidget : public QWidget {
public:
    explicit ThumbnailSquareWidget(double side, QWidget* parent = nullptr);

    void setContent(ThumbnailSquareContent content);
    const ThumbnailSquareContent& content() const { return content_; }
    void setAppearance(Appearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double side_;
    ThumbnailSquareContent content_;
    Appearance appearance_{Appearance::Name::light};
};

}  // namespace tovu::ui
