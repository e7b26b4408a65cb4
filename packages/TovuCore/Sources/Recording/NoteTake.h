#pragma once

#include "TovuCore/Notes/NoteTextEdit.h"
#include "TovuCore/Recording/NoteSummaryEdit.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A recording embedded in a note as one line "![[<audio path>]]" or "![[<audio path>|<title>]]",
// with its transcript and summary as paragraphs under that line. Every edit is answered as a
// range of the note text in UTF-16 code units and its replacement; nothing is read or written.
struct NoteTake {
    // Vault-relative path of the take's microphone audio, as written inside the embed.
    std::string audioPath;

    static NoteTake fromSession(const VoiceMemoSession& session, const std::filesystem::path& vaultRoot);

    std::string embed() const;
    std::string embed(const std::optional<std::string>& title) const;
    // Nothing when the title cleans to nothing or is only a number or a size such as 1920x1080.
    static std::optional<std::string> cleanTitle(std::string_view title);
    std::string block(std::string_view text, const std::optional<std::string>& title) const;

    std::optional<std::string> title(std::u16string_view note) const;
    bool isPresent(std::u16string_view note) const;

    // The take's block as a paragraph of its own at `position` (the end of the note when absent),
    // never inside a line.
    NoteTextEdit insertion(std::string_view text, std::u16string_view note, std::optional<std::size_t> position,
                           const std::optional<std::string>& title) const;
    // Sets the title once; nothing when the line is absent or already has one.
    std::optional<NoteTextEdit> titling(std::u16string_view note, std::string_view title) const;
    // The transcript under the take's line, unless it is there already.
    std::optional<NoteTextEdit> textInsertion(std::u16string_view note, std::string_view text) const;
    std::optional<NoteSummaryEdit> summaryInsertion(std::u16string_view note, std::string_view summary) const;

    // Where a position ends up once `replaced` is replaced by `length` units.
    static std::size_t anchor(std::size_t position, platform::TextRange replaced, std::size_t length);

    friend bool operator==(const NoteTake&, const NoteTake&) = default;

private:
    std::optional<platform::TextRange> embedLineRange(std::u16string_view note) const;
};

}  // namespace tovu
