/*
 * Works out and paints the content of one row, whether it is a command, a note or the offer to
 * create a note. symbol(), title() and folderDetail() turn the row into an icon and texts, and
 * paint() places them by moving a left and a right edge towards each other. The hint and the badge
 * take their space from the right first, then the title takes what it needs, and the folder gets
 * the rest. Positions in the title's bold ranges count QString units, so they must be set against
 * the converted text.
 */
#include "TovuViews/QuickSwitcher/QuickSwitcherRowView.h"

#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tovu::ui {
namespace {

// The length is passed on because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Multiplies the alpha the colour already has: 0.55 on an opaque colour gives 0.55, on one with
// alpha 0.8 it gives 0.44.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The emphasis of a text: the query's highlights made bold, ranges that fall outside skipped.
QuickSwitcherRowView::Title emphasised(std::string_view text, std::string_view query, const QFont& titleFont) {
    QuickSwitcherRowView::Title title{qt(text), {}};
    QTextCharFormat bold;
    QFont boldFont = titleFont;
    boldFont.setBold(true);
    bold.setFont(boldFont);
    for (const auto& range : QuickSwitcherSearch::highlights(text, query)) {
        // Checked before the values are narrowed to int and given to the layout. On a text of 4
        // units, a range whose end() is 5 is dropped as a whole, not shortened.
        if (range.location < 0 || range.length <= 0 || range.end() > title.text.size()) continue;
        QTextLayout::FormatRange format;
        format.start = static_cast<int>(range.location);
        format.length = static_cast<int>(range.length);
        format.format = bold;
        title.bold.append(format);
    }
    return title;
}

// Digits drawn in cells of one width, so that hints such as "⌘1" and "⌘8" line up.
double tabularWidth(const QString& text, const QFontMetricsF& metrics) {
    // The widest digit sets the cell. If that is 8 and a "1" is 5 wide, the "1" still counts as 8.
    // drawTabular() uses the same rule, so the right-aligned hint ends where it was measured to
    // end.
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    double width = 0;
    for (const QChar c : text) width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    return width;
}

// The origin is the left end of the baseline. Characters are drawn one by one, since a single
// drawText() call would use the font's own digit widths.
void drawTabular(QPainter& painter, const QString& text, QPointF origin, const QFontMetricsF& metrics) {
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    double x = origin.x();
    for (int index = 0; index < text.size(); ++index) {
        // A character outside the basic plane takes two units and must be drawn as one piece; its
        // halves mean nothing alone.
        const QString piece = text.mid(index, text.at(index).isHighSurrogate() ? 2 : 1);
        if (piece.size() == 2) ++index;
        const double advance = piece.at(0).isDigit() ? digit : metrics.horizontalAdvance(piece);
        // Centres a narrow digit in its cell: with a cell of 8 and a digit of 5 it starts 1.5
        // further right, and the next character still starts 8 on.
        const double inset = piece.at(0).isDigit() ? (digit - metrics.horizontalAdvance(piece)) / 2 : 0;
        painter.drawText(QPointF(x + inset, origin.y()), piece);
        x += advance;
    }
}

}  // namespace

std::string_view QuickSwitcherRowView::symbol() const {
    if (const auto* command = row.asCommand()) return quick_switcher_command::systemImage(*command);
    // The clock marks recent notes only among the results of a query. With an empty query a recent
    // note gets the ordinary document symbol.
    if (const auto* match = row.asNote()) return match->isRecent && !query.empty() ? "clock" : "doc.text";
    return "plus";
}

QuickSwitcherRowView::Title QuickSwitcherRowView::title() const {
    if (const auto* command = row.asCommand())
        return emphasised(quick_switcher_command::title(*command), query, titleFont);
    if (const auto* match = row.asNote()) return emphasised(match->note.title, query, titleFont);
    // Reached only when the row is neither a command nor a note, so it has to be a create row; the
    // pointer is used without a check.
    const QString text = qt(row.asCreate()->text);
    Title title{QStringLiteral("Create \u201C") + text + QStringLiteral("\u201D"), {}};
    QTextLayout::FormatRange format;
    // The bold part starts after "Create" (6), the space (7) and the opening quote (8). This
    // number has to change together with the prefix, and the quotes themselves stay regular.
    format.start = 8;
    format.length = static_cast<int>(text.size());
    QFont boldFont = titleFont;
    boldFont.setBold(true);
    format.format.setFont(boldFont);
    title.bold.append(format);
    return title;
}

// Gives the folder as a path for display, "Work/May" as "Work › May". Rows that are not notes have
// none, and paint() and the spoken text both leave out an empty one.
QString QuickSwitcherRowView::folderDetail() const {
    const auto* match = row.asNote();
    if (!match) return {};
    QString folder = qt(match->note.folder());
    folder.replace(QStringLiteral("/"), QStringLiteral(" \u203A "));
    return folder;
}

// Saves the painter's state and restores it at the end, so that the fonts, pens and hints set here
// do not leak into the next row.
void QuickSwitcherRowView::paint(QPainter& painter, const QRect& rect, const QPalette& palette) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = isHighlighted ? QColor(Qt::white) : palette.color(QPalette::Text);
    const QColor secondary = isHighlighted ? faded(Qt::white, 0.8) : faded(palette.color(QPalette::Text), 0.55);
    if (isHighlighted) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect), radius, radius);
        painter.fillPath(background, palette.color(QPalette::Highlight));
    }
    const double middle = rect.center().y() + 0.5;
    double left = rect.left() + 10;
    // QRect::right() is one less than left plus width, so 1 is added back. For a rect from 0 that
    // is 576 wide, the content runs from 10 to 566.
    double right = rect.right() + 1 - 10;

    // The symbol, in a frame 18 wide.
    const int iconSize = 14;
    // The image is asked for in device pixels and drawn at 14 by 14. On a display with a ratio of
    // 2 that means 28 by 28 pixels, which keeps it sharp.
    const QImage icon =
        SymbolImages::image(symbol(), QSize(iconSize, iconSize) * painter.device()->devicePixelRatioF(),
                            isHighlighted ? QColor(Qt::white) : secondary, painter.device()->devicePixelRatioF());
    if (!icon.isNull())
        painter.drawImage(QRectF(left + (18 - iconSize) / 2.0, middle - iconSize / 2.0, iconSize, iconSize), icon);
    // The space is taken even when there is no icon, so that titles start at the same place in
    // every row.
    left += 18 + 9;

    // From the right: the hint, then the badge, then at least 8 of space.
    const QFontMetricsF detailMetrics(detailFont);
    if (trailing) {
        const QString hint = qt(*trailing);
        const double width = tabularWidth(hint, detailMetrics);
        painter.setFont(detailFont);
        painter.setPen(secondary);
        drawTabular(painter, hint,
                    QPointF(right - width, middle + (detailMetrics.ascent() - detailMetrics.descent()) / 2),
                    detailMetrics);
        right -= width + 9;
    }
    if (vaultName) {
        QFont badgeFont = detailFont;
        // A font sized in pixels reports a point size of -1, and setPointSizeF() needs a value
        // above zero, so 1 is the floor.
        badgeFont.setPointSizeF(std::max(1.0, detailFont.pointSizeF() - 1));
        badgeFont.setWeight(QFont::Medium);
        const QFontMetricsF badgeMetrics(badgeFont);
        const QString name = qt(*vaultName);
        // The name is centred in the badge, so the extra 14 leaves 7 on each side.
        const double width = badgeMetrics.horizontalAdvance(name) + 14;
        const double badgeHeight = badgeMetrics.height() + 2;
        const QRectF badge(right - width, middle - badgeHeight / 2, width, badgeHeight);
        QPainterPath shape;
        shape.addRoundedRect(badge, 5, 5);
        painter.fillPath(shape, isHighlighted ? faded(Qt::white, 0.2) : faded(palette.color(QPalette::Text), 0.06));
        painter.setFont(badgeFont);
        painter.setPen(secondary);
        painter.drawText(badge, Qt::AlignCenter, name);
        right -= width + 9;
    }
    right -= 8;

    // The title takes its width first; the folder gets what is left, losing its start first.
    const Title shownTitle = title();
    // A text layout is used because the title mixes bold and regular ranges in one line, which a
    // plain drawText() call cannot do. Bold letters are also measured as bold, so the folder
    // starts after the real width.
    QTextLayout layout(shownTitle.text, titleFont, painter.device());
    layout.setFormats(shownTitle.bold);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // In a narrow row the hint and badge may leave nothing, and the width must not go below zero.
    // In the 576 wide example without either, it is 558 - 37 = 521.
    const double available = std::max(0.0, right - left);
    const double titleWidth = std::min(line.isValid() ? line.naturalTextWidth() : 0.0, available);
    painter.setPen(primary);
    if (line.isValid()) {
        painter.save();
        // A title that is too long is cut off at the clip's edge, without an ellipsis.
        painter.setClipRect(QRectF(left, rect.top(), titleWidth, rect.height()));
        layout.draw(&painter, QPointF(left, middle - line.height() / 2));
        painter.restore();
    }
    const QString folder = folderDetail();
    const double folderLeft = left + titleWidth + 7;
    // The folder is dropped when not even an ellipsis would fit. With a title 100 wide in the same
    // example, it starts at 37 + 100 + 7 = 144 and has 414 to use.
    if (!folder.isEmpty() && right - folderLeft > detailMetrics.horizontalAdvance(QStringLiteral("\u2026"))) {
        const QString elided = detailMetrics.elidedText(folder, Qt::ElideLeft, right - folderLeft);
        painter.setFont(detailFont);
        painter.setPen(secondary);
        painter.drawText(QPointF(folderLeft, middle + (detailMetrics.ascent() - detailMetrics.descent()) / 2), elided);
    }
    painter.restore();
}

}  // namespace tovu::ui
