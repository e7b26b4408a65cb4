/*
 * Reads a note's origin out of its front matter once, at construction. Blank values are dropped
 * through the shared value helper, so an absent field means there was nothing usable. Authors may
 * be plain names or wiki links, and the latter also keep their target.
 */
#include "TovuCore/Notes/NoteProvenance.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/Graphemes.h"

namespace tovu {

using namespace note_text;

namespace {

std::optional<platform::URL> webSourceIn(const NoteFrontMatter& frontMatter) {
    // The first key with a usable address wins; a value that is no HTTP address with a host passes
    // the search on to the next key.
    for (std::string_view key : {"source", "source_url", "url"}) {
        const auto value = presentValue(frontMatter.value(key));
        if (!value) continue;
        auto url = platform::URL::parse(*value);
        if (url && url->isHTTP() && url->host()) return url;
    }
    return std::nullopt;
}

std::optional<NoteProvenance::Author> author(std::string_view written) {
    const auto value = presentValue(written);
    if (!value) return std::nullopt;
    // "[[a]]" with five characters is the shortest link; "[[]]" has four and stays a plain name.
    // The length check also keeps the subtraction of the four brackets below from reaching zero.
    if (!beginsWith(*value, "[[") || !endsWith(*value, "]]") || platform::graphemeCount(*value) < 5) {
        return NoteProvenance::Author{*value, std::nullopt};
    }
    const auto parts = wikiLinkParts(std::string_view(*value).substr(2, value->size() - 4));
    if (parts.empty()) return std::nullopt;
    const auto target = presentValue(parts[0]);
    if (!target) return std::nullopt;
    // "[[People/Editor|Ed]]" gives the name "Ed" and the target "People/Editor"; with a blank
    // label the target serves as both.
    if (parts.size() > 1) {
        if (auto label = presentValue(parts[1])) return NoteProvenance::Author{*label, target};
    }
    return NoteProvenance::Author{*target, target};
}

}  // namespace

NoteProvenance::NoteProvenance(const NoteFrontMatter& frontMatter)
    : webSource(webSourceIn(frontMatter)),
      recordingPath(recordingPathIn(frontMatter)),
      published(presentValue(frontMatter.value("published"))) {
    webSourceLabel = presentValue(frontMatter.value("publisher"));
    // The host stands in only when no publisher is given.
    if (!webSourceLabel && webSource) webSourceLabel = displayHost(*webSource);
    for (const auto& value : frontMatter.values("author")) {
        if (auto found = author(value)) authors.push_back(std::move(*found));
    }
}

std::optional<std::string> NoteProvenance::recordingPathIn(const NoteFrontMatter& frontMatter) {
    return presentValue(frontMatter.value("source_recording"));
}

bool NoteProvenance::isEmpty() const { return !webSource && !recordingPath && !published && authors.empty(); }

}  // namespace tovu
