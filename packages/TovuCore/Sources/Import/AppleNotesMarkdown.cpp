/*
 * Rewrites exported Markdown in a fixed chain of passes, each working on the text the one before
 * it left. Control characters and trailing blanks go first, so that the title pass can recognise a
 * blank line by its being empty; links are replaced next, and runs of newlines shrink last,
 * because a replacement may leave blank lines behind. The listing of attachments goes through the
 * same pattern and the same conversion as the cleaning, so both derive the same file name from a
 * reference.
 */
#include "TovuCore/Import/AppleNotesMarkdown.h"

#include "TovuCore/Notes/NoteText.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>

#include <chrono>

namespace tovu::AppleNotesMarkdown {
namespace {

// An export is one note, but a long one must not trip the default budget of a regex call.
platform::RegexOptions patternOptions() {
    platform::RegexOptions options;
    options.timeLimit = std::chrono::seconds(30);
    return options;
}

const platform::Regex& attachmentPattern() {
    // Built once, on first use, and never deleted, so the reference stays valid even during static
    // destruction. Group 1 is the optional "!", group 2 the label and group 3 the file name;
    // attachmentFrom relies on these numbers.
    static const platform::Regex& pattern =
        *new platform::Regex(R"((!?)\[([^\]]*)\]\(Attachments/([^)\s/]+)\))", patternOptions());
    return pattern;
}

const platform::Regex& detectorPattern() {
    static const platform::Regex& pattern =
        *new platform::Regex(R"(\[([^\]]*)\]\(x-apple-data-detectors://[^)\s]*\))", patternOptions());
    return pattern;
}

// Reads "![Plan](Attachments/My%20plan.png)" as an image with label "Plan" and file name "My
// plan.png". The text must be the one the match was found in, since the groups are looked up in
// it. A name that cannot be decoded is taken as written.
std::optional<Attachment> attachmentFrom(const platform::RegexMatch& match, std::string_view text) {
    const auto name = match.group(text, 3);
    if (!name || name->empty()) return std::nullopt;
    Attachment attachment;
    attachment.isImage = !match.group(text, 1).value_or("").empty();
    attachment.label = std::string(match.group(text, 2).value_or(""));
    attachment.fileName = platform::removingPercentEncoding(*name).value_or(std::string(*name));
    return attachment;
}

// Every scalar of general category Cc goes, tabs and line feeds excepted.
std::string droppingControlCharacters(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    note_text::forEachScalar(text, [&](int32_t scalar, std::string_view bytes) {
        // A negative scalar skips the category test, so its bytes are kept unchanged.
        if (scalar >= 0 && scalar != '\t' && scalar != '\n' && u_charType(scalar) == U_CONTROL_CHAR) return;
        kept += bytes;
    });
    return kept;
}

// Gives at least one element, since an empty text is one empty line; droppingTitleLine relies on
// that when it takes the front. "a\n" gives "a" and "", which joinLines turns back into the same
// text.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) return lines;
        from = end + 1;
    }
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t from = 0) {
    std::string text;
    for (std::size_t index = from; index < lines.size(); ++index) {
        if (index > from) text += '\n';
        text += lines[index];
    }
    return text;
}

std::string droppingTitleLine(const std::string& text, std::string_view title) {
    auto lines = splitLines(text);
    const std::string& first = lines.front();
    // A heading without text has lost its trailing blank in clean and is now a bare "#", so it
    // fails this test and stays.
    if (first.rfind("# ", 0) != 0) return text;
    const std::string_view rest =
        platform::trimming(std::string_view(first).substr(2), platform::CharacterClass::whitespace);
    // "# My Trip!" matches the title "my trip", as both have the key "mytrip".
    if (matchKey(rest) != matchKey(title)) return text;
    std::size_t next = 1;
    while (next < lines.size() && lines[next].empty()) ++next;
    return joinLines(lines, next);
}

}  // namespace

// "scan.tar.gz" gives "scan.tar". A name such as "a.b/c" stays whole, because its last dot lies
// before the slash and so ends no file name.
std::string Attachment::identifier() const {
    const std::size_t dot = fileName.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || fileName.find('/', dot) != std::string::npos) return fileName;
    return fileName.substr(0, dot);
}

std::string matchKey(std::string_view text) {
    const std::string lower = platform::lowercased(text);
    std::string key;
    note_text::forEachScalar(lower, [&](int32_t scalar, std::string_view bytes) {
        // The number mask takes in more than decimal digits, so "½" stays too. Blanks and
        // punctuation go: "Q3: Plan (v2)" gives "q3planv2".
        if (scalar >= 0 && (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) key += bytes;
    });
    return key;
}

std::vector<Attachment> attachments(std::string_view markdown) {
    std::vector<Attachment> found;
    try {
        // References come in text order, and a file referenced twice is listed twice.
        for (const auto& match : attachmentPattern().allMatches(markdown)) {
            if (auto attachment = attachmentFrom(match, markdown)) found.push_back(std::move(*attachment));
        }
    } catch (const platform::RegexError&) {
        // Too long to scan: no references are reported.
    }
    return found;
}

std::string clean(std::string_view markdown, std::string_view title, const ReplaceAttachment& replacingAttachment) {
    std::string text;
    text.reserve(markdown.size());
    for (std::size_t at = 0; at < markdown.size(); ++at) {
        if (markdown[at] == '\r' && at + 1 < markdown.size() && markdown[at + 1] == '\n') continue;
        text += markdown[at];
    }
    text = droppingControlCharacters(text);
    auto lines = splitLines(text);
    for (auto& line : lines) {
        const std::size_t end = line.find_last_not_of(" \t");
        line.erase(end == std::string::npos ? 0 : end + 1);
    }
    text = droppingTitleLine(joinLines(lines), title);
    try {
        text = detectorPattern().replacingMatches(
            text, [&](const platform::RegexMatch& match) { return std::string(match.group(text, 1).value_or("")); });
    } catch (const platform::RegexError&) {
        // Left as links when the text is too long to scan.
    }
    try {
        // The callback reads its groups from the text being scanned, which is assigned only after
        // the whole replacement has returned. If the scan throws, that assignment never happens
        // and the text stays as it was.
        text = attachmentPattern().replacingMatches(text, [&](const platform::RegexMatch& match) {
            const auto attachment = attachmentFrom(match, text);
            if (!attachment) return std::string(match.group(text, 0).value_or(""));
            // An empty function counts as one that returns none, so the label takes the
            // reference's place.
            if (auto replaced = replacingAttachment ? replacingAttachment(*attachment) : std::nullopt) return *replaced;
            return attachment->label;
        });
    } catch (const platform::RegexError&) {
        // Left as references when the text is too long to scan.
    }
    // One pass turns each group of three newlines into two, so a long run needs several: six
    // become four, then three, then two. Building a new string copies the text once per pass
    // instead of shifting its tail at each hit.
    for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) {
        std::string shrunk;
        shrunk.reserve(text.size());
        for (std::size_t from = 0;;) {
            const std::size_t run = text.find("\n\n\n", from);
            if (run == std::string::npos) {
                shrunk.append(text, from);
                break;
            }
            shrunk.append(text, from, run - from);
            shrunk += "\n\n";
            from = run + 3;
        }
        text = std::move(shrunk);
    }
    // A text of nothing but newlines ends up empty and gets no final newline.
    const std::string_view trimmed = platform::trimming(text, platform::CharacterClass::newlines);
    return trimmed.empty() ? std::string() : std::string(trimmed) + "\n";
}

}  // namespace tovu::AppleNotesMarkdown
