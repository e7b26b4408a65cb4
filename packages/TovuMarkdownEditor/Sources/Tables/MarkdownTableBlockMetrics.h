#pragma once

namespace tovu {

// The fixed geometry of table blocks, in points.
namespace MarkdownTableBlockMetrics {
inline constexpr double borderWidth = 1;
inline constexpr double cellSidePadding = 5;
inline constexpr double cellTopPadding = 4;
inline constexpr double cellBottomPadding = 4;
inline constexpr double minColumnWidth = 72;
inline constexpr double maxColumnWidth = 450;
inline constexpr double minRowHeight = 24;
inline constexpr double comfortableColumnWidth = 180;
}  // namespace MarkdownTableBlockMetrics

}  // namespace tovu
