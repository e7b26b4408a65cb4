#pragma once

#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuMarkdown/Model/MarkdownRichLinkSize.h"
#include "TovuMarkdown/Model/MarkdownWebLink.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

struct MarkdownMapPlace;
namespace platform {
class TimeZone;
}

// A link card: one web address shown with its page's title, description, site, icon, picture and
// colour. A note keeps it as a fenced "richlink" block of "key: value" lines, so the note stays
// plain Markdown; this type is the one place that writes and reads that block.
struct MarkdownRichLink {
    std::string url;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> host;
    std::optional<std::string> favicon;
    std::optional<std::string> image;
    // "#rrggbb" in lower case whenever the reader or the fetcher sets it.
    std::optional<std::string> accent;
    // The visit time of a place card, carried through unchanged.
    std::optional<std::string> at;
    // Where the picture comes from when there is no image; only `linkPreview` is in use.
    std::optional<std::string> preview;
    std::optional<MarkdownRichLinkSize> size;

    static constexpr std::string_view linkPreview = "link";
    // The ten keys of the block, in the order its lines are written.
    static constexpr std::string_view fieldNames[] = {"url",   "title",  "description", "host",    "favicon",
                                                      "image", "accent", "at",          "preview", "size"};

    // The block: "```richlink", one line per present, non-empty field (the value a JSON string
    // literal with "/" left as it is), "```", each line ending in a line feed.
    std::string markdown() const;

    // Reads the lines of a block, with or without its fences. Lenient: unknown keys and lines
    // without a colon are skipped, a later line of a key wins, values may be bare or in curly
    // quotes. None without an http or https "url".
    static std::optional<MarkdownRichLink> parse(std::string_view text);
    // The card of the first "```richlink" (or "```cardlink") block of a text; none when that
    // block does not read, has no closing fence, or there is none.
    static std::optional<MarkdownRichLink> first(std::string_view text);
    // The cards of every fenced block of a note whose info string is "richlink" or "cardlink" in
    // any case, in text order; blocks that do not read are skipped.
    static std::vector<MarkdownRichLink> all(std::u16string_view text);
    static std::vector<MarkdownRichLink> all(std::string_view text);
    // What a card shows before its page has been read: the address, its host as title.
    static MarkdownRichLink placeholder(const platform::URL& url);
    // The address a pasted or shared text is, when it is one http or https address with a host
    // and nothing else.
    static std::optional<platform::URL> pastedURL(std::string_view text);
    // Pasting an address with the caret on an empty line (no selection): that line becomes the
    // placeholder card's block and the caret goes after it. None otherwise, so that the paste
    // stays an ordinary one.
    static std::optional<MarkdownEdit> editPasting(std::u16string_view pasted, std::u16string_view text,
                                                   platform::Utf16Range selection);
    // Turns a plain link into a card: the card replaces the link's line when the link stands
    // alone on it, else it goes above the line, which keeps its link. The selection follows the
    // text it was on.
    static std::optional<MarkdownEdit> editConverting(const MarkdownWebLink& link, std::u16string_view text,
                                                      platform::Utf16Range selection);
    // This card's block (at `blockRange`) back to its bare address and a line feed; a selection
    // that started inside or before the block becomes a caret after the address.
    MarkdownEdit removingCard(platform::Utf16Range blockRange, platform::Utf16Range selection) const;
    // The card's block put in place of the selection (clamped into the text), after an empty line
    // when text precedes it and followed by a line feed unless one follows already; the caret
    // after it.
    static MarkdownEdit editInserting(const MarkdownRichLink& link, std::u16string_view text,
                                      platform::Utf16Range selection);
    // The plain http or https link (bare address or Markdown link) whose construct holds the
    // location, read within the location's paragraph; none elsewhere.
    static std::optional<MarkdownWebLink> webLink(int64_t location, std::u16string_view text);

    // The block text for a freshly fetched card in place of an old block: the old visit time and
    // size survive, the old text's lack of a final line feed too. None when nothing changes.
    static std::optional<std::string> refreshedMarkdown(const MarkdownRichLink& fresh, std::string_view oldBlock);

    // The size a card is drawn in when it stores none: large for a place card (one whose address
    // is a map link), medium otherwise. No card defaults to small.
    static MarkdownRichLinkSize defaultSize(bool isPlace);
    // The stored size, else the default.
    MarkdownRichLinkSize displaySize(bool isPlace) const;
    // A copy drawn at `newSize`: the size is stored only when it differs from the default, so a
    // card left at its default follows the default.
    MarkdownRichLink resized(MarkdownRichLinkSize newSize, bool isPlace) const;

    // The card of a place (include MarkdownMapPlace.h to use these two): its canonical link, the
    // title, the address as description, the Apple Maps host, and the visit time written in the
    // zone when one is given.
    static MarkdownRichLink place(const MarkdownMapPlace& place, std::string title, std::optional<std::string> address,
                                  std::optional<Date> at, const platform::TimeZone& timeZone);
    // The map place of the card's address, when it is a map link.
    std::optional<MarkdownMapPlace> mapPlace() const;

    // The image, else "linkpreview:" and the address when the preview picture is asked for.
    std::optional<std::string> pictureSource() const;

    friend bool operator==(const MarkdownRichLink&, const MarkdownRichLink&) = default;
};

// The host of a URL as a person reads it: percent escapes decoded; none without a host.
std::optional<std::string> decodedHost(const platform::URL& url);

// Keyed coding: the ten keys, "url" and "title" required, the others written only when present;
// "size" as its stored text. Reading throws nlohmann's type errors.
void to_json(nlohmann::json& json, const MarkdownRichLink& link);
void from_json(const nlohmann::json& json, MarkdownRichLink& link);

}  // namespace tovu
