#pragma once

#include <string_view>

namespace tovu {

// The diagram renderer's script (Mermaid on a linkedom page, with this program's adapter and
// entry function), carried in the program: UTF-8 text, the same bytes for the life of the process.
std::string_view markdownDiagramBundle();

}  // namespace tovu
