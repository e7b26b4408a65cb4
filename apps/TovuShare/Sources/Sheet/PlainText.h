#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <string_view>

namespace tovu {

// Texts made at run time (names from the vault, shared text, problems) are shown as they are:
// labels that show them are set to plain text, and menu titles double "&" so no letter becomes a
// mnemonic.
QString menuText(std::string_view text);

// A toolkit symbol as an icon of 16 points in one colour.
QIcon symbolIcon(std::string_view symbolName, const QColor& color);

}  // namespace tovu
