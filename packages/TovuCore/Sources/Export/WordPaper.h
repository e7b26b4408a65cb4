#pragma once

namespace tovu {

// The page size of an exported Word document; it also fixes the width of the text column.
enum class WordPaper { letter, a4 };

// Twips of the text column: the page width less two one-inch margins.
constexpr int textColumnTwips(WordPaper paper) { return paper == WordPaper::letter ? 9360 : 9026; }

}  // namespace tovu
