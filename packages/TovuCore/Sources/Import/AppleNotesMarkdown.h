#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Turns Markdown that the Notes application exported into a vault note, and defines the title key
// by which such a note is matched with its record in a Notes library.
//
// Contract: pure functions, safe on any thread; nothing fails. An attachment reference is a link
// or image "[label](Attachments/<one percent-encoded file name>)"; data-detector links
// ("x-apple-data-detectors://") keep only their text; the first line is dropped, with the empty
// lines after it, when it is "# " and the title (compared by title key); line ends become "\n",
// control characters go, trailing blanks go, runs of blank lines shrink to one, and a non-empty
// result ends with exactly one "\n".
namespace AppleNotesMarkdown {

struct Attachment {
    bool isImage = false;
    std::string label;
    std::string fileName;

    // The file name without its last extension.
    std::string identifier() const;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// The text in place of one reference; none keeps the reference's label.
using ReplaceAttachment = std::function<std::optional<std::string>(const Attachment&)>;

std::string clean(std::string_view markdown, std::string_view title, const ReplaceAttachment& replacingAttachment);
std::vector<Attachment> attachments(std::string_view markdown);
// Lower-cased, then only letters, marks and digits of every script.
std::string matchKey(std::string_view text);

}  // namespace AppleNotesMarkdown

}  // namespace tovu
