#pragma once

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The value grammar of the SVG that the diagram and formula renderers write: custom-property
// references ("var("), colours and paints, number lists and transform lists. Pure functions of
// their text; nothing here fails: what does not read gives nothing (or the identity) instead.
// Numbers that do not fit a double ("1e999") do not read.
struct ZezuCSS {
    using Variables = std::map<std::string, std::string>;

    struct Reference {
        std::string name;  // without its leading "--"
        std::optional<std::string> fallback;
        std::size_t end = 0;  // just after the closing ")" in the text given
    };

    // Replaces references to variables declared in the SVG itself; references to undeclared
    // "zezu-" names stay for the theme, other undeclared ones become their fallback. Nests at
    // most eight levels (callers start at depth 0).
    static std::string substitute(std::string_view text, const Variables& variables, int depth = 0);
    // Replaces every reference left with the theme's value, else its fallback, else nothing.
    static std::string resolveScalar(std::string_view text, const Variables& theme);
    // The reference in the text that follows "var(", when its ")" is there.
    static std::optional<Reference> splitVar(std::string_view afterOpening);
    // A colour: "#rgb[a]", "#rrggbb[aa]", "rgb(…)"/"rgba(…)", one of 70 names (any case),
    // "none", "transparent", or a reference (a token paint).
    static std::optional<ZezuPaint> color(std::string_view text);
    // A fill or stroke: "currentColor" stands for `currentColor`, references are substituted
    // with `variables`; what does not read as a colour paints nothing.
    static ZezuPaint paint(std::string_view text, std::string_view currentColor, const Variables& variables);
    // The numbers at the start of the text, up to the first thing that is not one.
    static std::vector<double> numbers(std::string_view text);
    // A transform list ("translate", "scale", "rotate", "matrix"; others count as the identity),
    // points mapped by the later functions first.
    static ui::AffineTransform transform(std::string_view text);
    // The whole text as a decimal number; nothing when empty, when anything is left over, or when
    // it does not fit.
    static std::optional<double> number(std::string_view text);
    // A number after every "px" is removed (other units do not read).
    static std::optional<double> length(std::string_view text);
    // The text without spaces and tabs at both ends.
    static std::string_view trim(std::string_view text);
};

// SVG path data to a path.
struct ZezuPathParser {
    // The lexer over the bytes of a text.
    struct Scanner {
        std::string_view text;
        std::size_t position = 0;

        // Past spaces, tabs, line breaks and commas.
        void skip();
        // A number with optional sign, fraction and exponent, or nothing (the position unchanged).
        std::optional<double> number();
        // One arc flag, "0" or "1", after separators.
        std::optional<bool> flag();
        bool atEnd() const { return position >= text.size(); }
    };

    // Everything up to the first command or number that does not read.
    static ui::Path path(std::string_view data);
};

}  // namespace tovu
