#pragma once

namespace tovu {

// The page size of an exported Word document; it also fixes the width of the text column.
enum class WordPaper { letter, a4 };

// The paper of the user's region: letter in the fifteen regions that use it (the region of ICU's
// default locale, which follows LC_ALL, LC_MESSAGES and LANG; "US" when it names none), A4
// elsewhere. Read anew on each call.
WordPaper currentWordPaper();

// Twips of the text column: the page width less two one-inch margins.
constexpr int textColumnTwips(WordPaper paper) { return paper == WordPaper::letter ? 9360 : 9026; }

}  // namespace tovu
