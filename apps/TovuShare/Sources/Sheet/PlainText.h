#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace tovu {

inline const QColor brandPurple = QColor::fromRgbF(0.447f, 0.094f, 0.780f);

// The system font at a size in points of the window's coordinates (one point is one logical pixel).
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// A label that shows its text as it is, never as markup, and takes no clicks.
QLabel* plainLabel(QWidget* parent);

// A UTF-8 text as a QString, unchanged.
QString qText(std::string_view text);

// Texts made at run time (names from the vault, shared text, problems) are shown as they are:
// labels that show them are set to plain text, and menu titles double "&" so no letter becomes a
// mnemonic.
QString menuText(std::string_view text);

// The contrast ratio of two opaque colours, as WCAG measures it (1 to 21).
double contrastRatio(const QColor& first, const QColor& second);
// `color` with its opacity set to `alpha` (0 to 1).
QColor withAlpha(QColor color, double alpha);
// `color` drawn over `background` at its own opacity, as one opaque colour.
QColor composited(const QColor& color, const QColor& background);
// A secondary text colour for `background`: the text colour of `palette` faded toward the
// background as far as text stays readable on it (a contrast of at least 4.5:1), or the text
// colour itself when even that is less.
QColor secondaryText(const QColor& text, const QColor& background);
// The style sheet colour of a QColor, "rgba(r, g, b, a)".
QString styleColor(const QColor& color);

// A toolkit symbol as an icon of 16 points in one colour.
QIcon symbolIcon(std::string_view symbolName, const QColor& color);

}  // namespace tovu
