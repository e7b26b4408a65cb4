#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuNetwork/URLLoading/URL.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// Where a note came from, as its front matter says: a web page, a recording, authors and a
// publication. Names are looked up exactly.
struct NoteProvenance {
    struct Author {
        std::string name;
        // The link target when the author was written as a wiki link to a note.
        std::optional<std::string> noteTarget;
        friend bool operator==(const Author&, const Author&) = default;
    };

    explicit NoteProvenance(const NoteFrontMatter& frontMatter);

    std::optional<platform::URL> webSource;
    std::optional<std::string> webSourceLabel;
    std::optional<std::string> recordingPath;
    std::vector<Author> authors;
    std::optional<std::string> published;

    // The "source_recording" value, or nothing when it is blank or a null word.
    static std::optional<std::string> recordingPathIn(const NoteFrontMatter& frontMatter);
    // The publisher's name alone does not count.
    bool isEmpty() const;

    friend bool operator==(const NoteProvenance&, const NoteProvenance&) = default;
};

}  // namespace tovu
