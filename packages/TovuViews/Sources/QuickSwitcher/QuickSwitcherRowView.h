#pragma once

#include "TovuCore/QuickSwitcher/QuickSwitcher.h"

#include <QFont>
#include <QList>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <string>
#include <string_view>

class QPainter;

namespace tovu::ui {

// One row of the quick switcher's list as drawn: the symbol of its kind, the title with the
// query's matches in bold, a note's folder elided at its head, the vault badge and the hint at
// the right end, on a rounded accent background when highlighted. A value with no state of its
// own; the panel makes one per row it paints. Colours come from the palette: the highlight is its
// accent, secondary texts its text colour faded.
struct QuickSwitcherRowView {
    QuickSwitcherRow row;
    std::string query;
    std::optional<std::string> vaultName;
    std::optional<std::string> trailing;
    bool isHighlighted = false;
    QFont titleFont;
    QFont detailFont;
    double height = 30;
    double radius = 7;

    struct Title {
        QString text;
        // Bold stretches, in UTF-16 units of `text`.
        QList<QTextLayout::FormatRange> bold;
    };

    // The symbol name: a command's own, "clock" for a recent note while a query is typed,
    // "doc.text" for other notes, "plus" for the create row.
    std::string_view symbol() const;
    Title title() const;
    // The folder with " › " between its parts; empty in the vault root and for other rows.
    QString folderDetail() const;

    void paint(QPainter& painter, const QRect& rect, const QPalette& palette) const;
};

}  // namespace tovu::ui
