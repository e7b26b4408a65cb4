#pragma once

#include "TovuCore/AgentWebReader/HTMLAttributes.h"

#include <string>

namespace tovu::webpage {

// One token of a fetched page: a run of text, a start tag or an end tag. A plain value.
//
// Contract:
// - `text`: `content` holds the character data with its references decoded (UTF-8).
// - `open`: `name` is lowercased; `attributes` holds only the attributes the page reader keeps,
//   names lowercased and values decoded; `selfClosing` is true when the tag ended with "/>".
// - `close`: `name` is lowercased.
// Fields a kind does not use stay empty.
struct HTMLToken {
    enum class Kind { text, open, close };

    Kind kind = Kind::text;
    std::string content;
    std::string name;
    HTMLAttributes attributes;
    bool selfClosing = false;

    static HTMLToken text(std::string content) {
        HTMLToken token;
        token.content = std::move(content);
        return token;
    }
    static HTMLToken open(std::string name, HTMLAttributes attributes = {}, bool selfClosing = false) {
        HTMLToken token;
        token.kind = Kind::open;
        token.name = std::move(name);
        token.attributes = std::move(attributes);
        token.selfClosing = selfClosing;
        return token;
    }
    static HTMLToken close(std::string name) {
        HTMLToken token;
        token.kind = Kind::close;
        token.name = std::move(name);
        return token;
    }

    friend bool operator==(const HTMLToken&, const HTMLToken&) = default;
};

}  // namespace tovu::webpage
