/*
 * Reads the CSS and SVG text values of a diagram: variable references, colours, numbers,
 * transforms and path data. A paint first has its references substituted and is then parsed as a
 * colour, where a remaining reference becomes a token with a fallback. Numbers everywhere come
 * from readNumber, either directly or through the path scanner, which also skips separators. The
 * functions keep no state between calls apart from a constant table of colour names. Unreadable
 * input yields an empty optional, no paint, or whatever was read before the fault, depending on
 * the function.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramCSS.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tovu {

namespace {

// Bounds the expansion of references. A variable that refers to itself would otherwise recurse
// without end; at depth 8 the text is returned with its reference unexpanded.
constexpr int deepestReference = 7;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number in the grammar at `position` (no separators skipped); moves past it when it reads.
std::optional<double> readNumber(std::string_view text, std::size_t& position) {
    std::size_t i = position;
    const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    bool negative = false;
    // The sign is kept out of the digits, because std::from_chars does not accept a leading plus,
    // and is applied at the end.
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    const std::size_t start = i;
    if (isDigit(at(i))) {
        while (isDigit(at(i))) ++i;
        if (at(i) == '.') {
            ++i;
            while (isDigit(at(i))) ++i;
        }
    } else if (at(i) == '.' && isDigit(at(i + 1))) {
        ++i;
        while (isDigit(at(i))) ++i;
    } else {
        return std::nullopt;
    }
    // An exponent counts only when a digit follows: "1e3" is 1000, but "2em" reads as 2 and leaves
    // "em" in place.
    if (at(i) == 'e' || at(i) == 'E') {
        std::size_t k = i + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (isDigit(at(k))) {
            while (isDigit(at(k))) ++k;
            i = k;
        }
    }
    std::string digits(text.substr(start, i - start));
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value out of double's range, such as 1e999, counts as unreadable, and position stays where
    // it was.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    position = i;
    return negative ? -value : value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A group of hexadecimal digits as a number; 0 when any of them is not one.
int hexGroup(std::string_view group) {
    int value = 0;
    for (char c : group) {
        const int digit = hexDigit(c);
        if (digit < 0) return 0;
        value = value * 16 + digit;
    }
    return value;
}

const std::unordered_map<std::string, std::string>& namedColors() {
    // Built on first use and deliberately kept on the heap without being freed, so it stays usable
    // during program exit. Keys are lower case, and each value is hexadecimal text that color
    // parses in turn.
    static const std::unordered_map<std::string, std::string>& table = *new std::unordered_map<std::string,
                                                                                               std::string>{
        {"black", "#000000"},       {"white", "#ffffff"},      {"red", "#ff0000"},         {"green", "#008000"},
        {"blue", "#0000ff"},        {"yellow", "#ffff00"},     {"orange", "#ffa500"},      {"purple", "#800080"},
        {"gray", "#808080"},        {"grey", "#808080"},       {"silver", "#c0c0c0"},      {"maroon", "#800000"},
        {"olive", "#808000"},       {"lime", "#0f0"},          {"aqua", "#00ffff"},        {"cyan", "#00ffff"},
        {"teal", "#008080"},        {"navy", "#000080"},       {"fuchsia", "#ff00ff"},     {"magenta", "#ff00ff"},
        {"pink", "#ffc0cb"},        {"brown", "#a52a2a"},      {"gold", "#ffd700"},        {"coral", "#ff7f50"},
        {"salmon", "#fa8072"},      {"tomato", "#ff6347"},     {"crimson", "#dc143c"},     {"indigo", "#4b0082"},
        {"violet", "#ee82ee"},      {"orchid", "#da70d6"},     {"plum", "#dda0dd"},        {"khaki", "#f0e68c"},
        {"beige", "#f5f5dc"},       {"ivory", "#fffff0"},      {"lavender", "#e6e6fa"},    {"tan", "#d2b48c"},
        {"chocolate", "#d2691e"},   {"lightgray", "#d3d3d3"},  {"lightgrey", "#d3d3d3"},   {"darkgray", "#a9a9a9"},
        {"darkgrey", "#a9a9a9"},    {"lightblue", "#add8e6"},  {"darkblue", "#00008b"},    {"lightgreen", "#90ee90"},
        {"darkgreen", "#006400"},   {"darkred", "#8b0000"},    {"darkorange", "#ff8c00"},  {"skyblue", "#87ceeb"},
        {"steelblue", "#4682b4"},   {"slategray", "#708090"},  {"royalblue", "#4169e1"},   {"turquoise", "#40e0d0"},
        {"lightyellow", "#ffffe0"}, {"whitesmoke", "#f5f5f5"}, {"gainsboro", "#dcdcdc"},   {"dimgray", "#696969"},
        {"firebrick", "#b22222"},   {"seagreen", "#2e8b57"},   {"forestgreen", "#228b22"}, {"limegreen", "#32cd32"},
        {"hotpink", "#ff69b4"},     {"deeppink", "#ff1493"},   {"dodgerblue", "#1e90ff"},  {"deepskyblue", "#00bfff"},
        {"lightpink", "#ffb6c1"},   {"wheat", "#f5deb3"},      {"linen", "#faf0e6"},       {"honeydew", "#f0fff0"},
        {"aliceblue", "#f0f8ff"},   {"mintcream", "#f5fffa"},
    };
    return table;
}

// The left-to-right walk of both substitutions: `replace` gives the text for one reference.
template <typename Replace>
std::string walkReferences(std::string_view text, Replace replace) {
    std::string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t opening = text.find("var(", position);
        if (opening == std::string_view::npos) {
            out.append(text.substr(position));
            break;
        }
        out.append(text.substr(position, opening - position));
        const auto reference = ZezuCSS::splitVar(text.substr(opening + 4));
        if (!reference) {
            // A reference without its closing parenthesis cannot be delimited, so the rest is
            // copied unchanged.
            out.append(text.substr(opening));
            break;
        }
        out += replace(*reference);
        // reference->end counts from just after "var(". In "1 var(--x, 2) 3" the opening is 2 and
        // the end 7, so the walk resumes at 13, the space before the 3.
        position = opening + 4 + reference->end;
    }
    return out;
}

// A theme value wins over the fallback, and a name with neither becomes empty text. Found values
// and fallbacks may hold references themselves, so both are expanded one level deeper.
std::string resolveScalarAt(std::string_view text, const ZezuCSS::Variables& theme, int depth) {
    if (text.find("var(") == std::string_view::npos || depth > deepestReference) return std::string(text);
    return walkReferences(text, [&](const ZezuCSS::Reference& reference) -> std::string {
        if (auto found = theme.find(reference.name); found != theme.end())
            return resolveScalarAt(found->second, theme, depth + 1);
        return reference.fallback ? resolveScalarAt(*reference.fallback, theme, depth + 1) : std::string();
    });
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Strips spaces and tabs only; line breaks stay.
std::string_view ZezuCSS::trim(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

// Expects the text just after "var(" and looks for the parenthesis that closes it, counting nested
// pairs. For "--a, rgb(1, 2, 3)) x" the name is "a", the fallback "rgb(1, 2, 3)" and the end 18.
// Without a closing parenthesis there is no result.
std::optional<ZezuCSS::Reference> ZezuCSS::splitVar(std::string_view text) {
    int nesting = 0;
    std::optional<std::size_t> comma;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            if (nesting > 0) {
                --nesting;
                continue;
            }
            Reference reference;
            std::string_view name = trim(text.substr(0, comma ? *comma : i));
            // The variable maps are searched by name without the leading dashes.
            if (name.substr(0, 2) == "--") name.remove_prefix(2);
            reference.name = std::string(name);
            // An empty fallback, as in "var(--a,)", is still present and differs from having none.
            if (comma) reference.fallback = std::string(trim(text.substr(*comma + 1, i - *comma - 1)));
            reference.end = i + 1;
            // Only the first comma outside nested parentheses separates the name; later ones
            // belong to the fallback.
            return reference;
        } else if (c == ',' && nesting == 0 && !comma) {
            comma = i;
        }
    }
    return std::nullopt;
}

// Looks a name up in the given variables first. A name missing there that starts with "zezu-"
// stays a reference, so that color can turn it into a token; other names take their fallback or
// become empty. With y set to "#fff", "var(--zezu-x, var(--y))" becomes "var(--zezu-x,#fff)".
std::string ZezuCSS::substitute(std::string_view text, const Variables& variables, int depth) {
    if (text.find("var(") == std::string_view::npos || depth > deepestReference) return std::string(text);
    return walkReferences(text, [&](const Reference& reference) -> std::string {
        if (auto found = variables.find(reference.name); found != variables.end())
            return substitute(found->second, variables, depth + 1);
        if (reference.name.rfind("zezu-", 0) == 0) {
            if (!reference.fallback) return "var(--" + reference.name + ")";
            return "var(--" + reference.name + "," + substitute(*reference.fallback, variables, depth + 1) + ")";
        }
        return reference.fallback ? substitute(*reference.fallback, variables, depth + 1) : std::string();
    });
}

std::string ZezuCSS::resolveScalar(std::string_view text, const Variables& theme) {
    return resolveScalarAt(text, theme, 0);
}

// An empty result means the text is no colour this function knows, which differs from an explicit
// "none". Callers such as paint decide what to use instead.
std::optional<ZezuPaint> ZezuCSS::color(std::string_view text) {
    text = trim(text);
    if (text.substr(0, 4) == "var(") {
        const auto reference = splitVar(text.substr(4));
        if (!reference) return std::nullopt;
        std::optional<ZezuPaint> fallback = reference->fallback ? color(*reference->fallback) : std::nullopt;
        // The token keeps its name and is not looked up here. A missing or unreadable fallback
        // becomes no paint.
        return ZezuPaint::token(reference->name, fallback.value_or(ZezuPaint::none()));
    }
    if (text == "none") return ZezuPaint::none();
    if (text == "transparent") return ZezuPaint::rgba(0, 0, 0, 0);
    if (text.substr(0, 1) == "#") {
        const std::string_view digits = text.substr(1);
        if (digits.size() == 3 || digits.size() == 4) {
            // One digit over 15 equals that digit doubled over 255: "8" is 8 / 15, the same as
            // "88", 136 / 255. An invalid digit turns its own component into 0 without rejecting
            // the colour.
            const auto at = [&](std::size_t i) { return hexGroup(digits.substr(i, 1)) / 15.0; };
            return ZezuPaint::rgba(at(0), at(1), at(2), digits.size() == 4 ? at(3) : 1);
        }
        if (digits.size() == 6 || digits.size() == 8) {
            const auto at = [&](std::size_t i) { return hexGroup(digits.substr(2 * i, 2)) / 255.0; };
            return ZezuPaint::rgba(at(0), at(1), at(2), digits.size() == 8 ? at(3) : 1);
        }
        return std::nullopt;
    }
    // Also matches "rgba"; the number of values read, not the name, decides whether there is an
    // alpha.
    if (text.substr(0, 3) == "rgb") {
        const std::size_t opening = text.find('(');
        if (opening == std::string_view::npos) return std::nullopt;
        const std::vector<double> n = numbers(text.substr(opening + 1));
        // Reading stops at the first character that is neither number nor separator, so
        // percentages for red, green and blue leave fewer than three values and the colour is
        // refused.
        if (n.size() < 3) return std::nullopt;
        double alpha = 1;
        // "50%" arrives as 50 and becomes 0.5, while a plain 0.5 is kept.
        if (n.size() >= 4) alpha = text.find('%') != std::string_view::npos && n[3] > 1 ? n[3] / 100 : n[3];
        return ZezuPaint::rgba(n[0] / 255, n[1] / 255, n[2] / 255, alpha);
    }
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The table's values all begin with "#", so this recursion goes one level deep.
    if (auto found = namedColors().find(lowered); found != namedColors().end()) return color(found->second);
    return std::nullopt;
}

ZezuPaint ZezuCSS::paint(std::string_view text, std::string_view currentColor, const Variables& variables) {
    text = trim(text);
    if (text == "currentColor") text = currentColor;
    std::string substituted = substitute(text, variables);
    // A variable may itself hold "currentColor", which shows only after substitution, hence the
    // second test. Should the current colour be that same word, color fails and the result is no
    // paint.
    if (substituted == "currentColor") substituted = substitute(currentColor, variables);
    return color(substituted).value_or(ZezuPaint::none());
}

// Stops at the first thing that is not a number and ignores the rest: "10, 20px 30" gives 10 and
// 20.
std::vector<double> ZezuCSS::numbers(std::string_view text) {
    std::vector<double> out;
    ZezuPathParser::Scanner scanner{text};
    while (auto n = scanner.number()) out.push_back(*n);
    return out;
}

std::optional<double> ZezuCSS::number(std::string_view text) {
    std::size_t position = 0;
    auto value = readNumber(text, position);
    // The whole text must be the number; even a surrounding space makes it fail.
    if (!value || position != text.size()) return std::nullopt;
    return value;
}

// Removes "px" and requires the remainder to be a number: "12px" is 12, while "12em" has no
// result.
std::optional<double> ZezuCSS::length(std::string_view text) {
    std::string stripped(text);
    for (std::size_t at; (at = stripped.find("px")) != std::string::npos;) stripped.erase(at, 2);
    return number(stripped);
}

// Reads name(arguments) groups from left to right. An unknown name, or a matrix without exactly
// six numbers, contributes the identity; an unclosed group ends the reading and keeps what came
// before.
ui::AffineTransform ZezuCSS::transform(std::string_view text) {
    ui::AffineTransform result;
    std::size_t position = 0;
    while (true) {
        const std::size_t opening = text.find('(', position);
        if (opening == std::string_view::npos) break;
        const std::size_t closing = text.find(')', opening);
        if (closing == std::string_view::npos) break;
        std::string_view name = text.substr(position, opening - position);
        const auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
        while (!name.empty() && separator(name.front())) name.remove_prefix(1);
        while (!name.empty() && separator(name.back())) name.remove_suffix(1);
        const std::vector<double> n = numbers(text.substr(opening + 1, closing - opening - 1));
        ui::AffineTransform step;
        if (name == "translate") {
            step = ui::AffineTransform::translation(n.empty() ? 0 : n[0], n.size() > 1 ? n[1] : 0);
        } else if (name == "scale") {
            // A single factor scales both axes.
            const double sx = n.empty() ? 1 : n[0];
            step = ui::AffineTransform::scaling(sx, n.size() > 1 ? n[1] : sx);
        } else if (name == "rotate") {
            const ui::AffineTransform turn =
                ui::AffineTransform::rotation((n.empty() ? 0 : n[0]) * std::numbers::pi / 180);
            // With a centre given, that point is moved to the origin, the turn is made and the
            // point is moved back.
            step = n.size() == 3 ? ui::AffineTransform::translation(-n[1], -n[2])
                                       .concatenating(turn)
                                       .concatenating(ui::AffineTransform::translation(n[1], n[2]))
                                 : turn;
        } else if (name == "matrix" && n.size() == 6) {
            step = {n[0], n[1], n[2], n[3], n[4], n[5]};
        }
        // The step written last acts first. For "translate(10,20) scale(2)" the point (1, 1) is
        // scaled to (2, 2) and then moved to (12, 22).
        result = step.concatenating(result);
        position = closing + 1;
    }
    return result;
}

// Commas count as blanks, so several in a row are passed over like spaces.
void ZezuPathParser::Scanner::skip() {
    while (position < text.size()) {
        const char c = text[position];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') break;
        ++position;
    }
}

std::optional<double> ZezuPathParser::Scanner::number() {
    skip();
    return readNumber(text, position);
}

// Takes a single character because arc flags may be written without separators: "0110 10" holds
// the flags 0 and 1, then the numbers 10 and 10. Reading a number here would swallow "0110".
std::optional<bool> ZezuPathParser::Scanner::flag() {
    skip();
    if (position < text.size() && (text[position] == '0' || text[position] == '1')) return text[position++] == '1';
    return std::nullopt;
}

namespace {

// The state of one path-data parse.
struct PathBuilder {
    ui::Path path;
    ui::Point current, start;
    // The last control points, meaningful only while the matching flag below is set.
    ui::Point lastCubic, lastQuad;
    bool cubicReflects = false, quadReflects = false;

    // A segment drawn before any move starts from the current point.
    void ensureStarted() {
        if (!path.currentPoint()) path.moveTo(current);
    }
    void line(ui::Point to) {
        ensureStarted();
        path.lineTo(to);
        current = to;
    }
    // Converts an arc given by its end points into a centre, a start angle and a signed sweep.
    // From (0, 0) to (1, 1) with both radii 1, small and sweeping, the centre is (0, 1), the start
    // angle -90 degrees and the sweep 90.
    void arc(double rx, double ry, double angle, bool large, bool sweep, ui::Point to) {
        const ui::Point from = current;
        // Without a radius or a distance there is no ellipse to solve for, and the divisions below
        // would fail.
        if (rx == 0 || ry == 0 || (from.x == to.x && from.y == to.y)) return line(to);
        ensureStarted();
        const double phi = angle * std::numbers::pi / 180;
        const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
        // Half the chord, turned into the ellipse's own axes.
        const double x1 = cosPhi * hx + sinPhi * hy, y1 = -sinPhi * hx + cosPhi * hy;
        rx = std::abs(rx);
        ry = std::abs(ry);
        const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        // Radii too short to span the end points grow together until they just do: a chord of 10
        // with radii of 1 gives lambda 25 and radii of 5.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double rx2 = rx * rx, ry2 = ry * ry;
        const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
        double k =
            denominator > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / denominator)) : 0;
        // Two ellipses pass through both points; the flags choose the centre through this sign.
        if (large == sweep) k = -k;
        const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
        const double cx = cosPhi * cxp - sinPhi * cyp + (from.x + to.x) / 2;
        const double cy = sinPhi * cxp + cosPhi * cyp + (from.y + to.y) / 2;
        const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
        const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
        const double theta1 = std::atan2(uy, ux);
        double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        // atan2 gives the shorter turn, so a full turn is added or taken off when its direction
        // contradicts the flag: -90 degrees becomes 270 for a sweeping arc.
        if (sweep && delta < 0) delta += 2 * std::numbers::pi;
        if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
        // The arc is described on the unit circle, then scaled, rotated and moved, in that order,
        // to lie on the ellipse.
        path.addArc(theta1, delta,
                    ui::AffineTransform::scaling(rx, ry)
                        .concatenating(ui::AffineTransform::rotation(phi))
                        .concatenating(ui::AffineTransform::translation(cx, cy)));
        current = to;
    }
};

}  // namespace

// Reads one segment per round, and a segment is added only once all its numbers are there. Faulty
// data therefore ends the parse and returns the path up to the last complete segment.
ui::Path ZezuPathParser::path(std::string_view data) {
    Scanner scanner{data};
    PathBuilder b;
    char command = 0;
    while (true) {
        scanner.skip();
        if (scanner.atEnd()) break;
        const char next = data[scanner.position];
        const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
        // Without a new letter the previous command repeats, so "L 1 2 3 4" draws two lines. An
        // "e" belongs to number syntax and is never taken as a command.
        if (letter && next != 'e' && next != 'E') {
            command = next;
            ++scanner.position;
        } else if (command == 0) {
            break;
        }
        const bool relative = command >= 'a' && command <= 'z';
        const char upper = static_cast<char>(relative ? command - 'a' + 'A' : command);
        // Fixed before the segment moves the current point, so every point of a relative segment
        // is measured from the segment's start.
        const ui::Point origin = relative ? b.current : ui::Point{0, 0};
        const auto point = [&](double x, double y) { return ui::Point{origin.x + x, origin.y + y}; };
        // Reads `count` numbers into `n`; false (ending the parse) when one is missing.
        double n[7] = {};
        const auto read = [&](int count) {
            for (int i = 0; i < count; ++i) {
                auto value = scanner.number();
                if (!value) return false;
                n[i] = *value;
            }
            return true;
        };
        bool cubic = false, quad = false;
        switch (upper) {
            case 'M':
                if (!read(2)) return b.path;
                b.current = b.start = point(n[0], n[1]);
                b.path.moveTo(b.current);
                // Further pairs after a move are lines: "m 1 1 2 0" moves to (1, 1) and draws to
                // (3, 1).
                command = relative ? 'l' : 'L';
                break;
            case 'L':
                if (!read(2)) return b.path;
                b.line(point(n[0], n[1]));
                break;
            case 'H':
                if (!read(1)) return b.path;
                b.line({origin.x + n[0], b.current.y});
                break;
            case 'V':
                if (!read(1)) return b.path;
                b.line({b.current.x, origin.y + n[0]});
                break;
            case 'C':
            case 'S': {
                const bool smooth = upper == 'S';
                if (!read(smooth ? 4 : 6)) return b.path;
                // A smooth curve mirrors the previous control point: with the current point (10,
                // 0) and the last control (8, 3), it starts towards (12, -3). After anything but a
                // cubic, the current point itself serves.
                const ui::Point c1 =
                    smooth
                        ? (b.cubicReflects ? ui::Point{2 * b.current.x - b.lastCubic.x, 2 * b.current.y - b.lastCubic.y}
                                           : b.current)
                        : point(n[0], n[1]);
                // The smooth form has no first control among its numbers, so the rest start at
                // index 0 instead of 2.
                const int k = smooth ? 0 : 2;
                const ui::Point c2 = point(n[k], n[k + 1]), to = point(n[k + 2], n[k + 3]);
                b.ensureStarted();
                b.path.curveTo(c1, c2, to);
                b.lastCubic = c2;
                b.current = to;
                cubic = true;
                break;
            }
            case 'Q':
            case 'T': {
                const bool smooth = upper == 'T';
                if (!read(smooth ? 2 : 4)) return b.path;
                const ui::Point control =
                    smooth ? (b.quadReflects ? ui::Point{2 * b.current.x - b.lastQuad.x, 2 * b.current.y - b.lastQuad.y}
                                             : b.current)
                           : point(n[0], n[1]);
                const int k = smooth ? 0 : 2;
                const ui::Point to = point(n[k], n[k + 1]);
                b.ensureStarted();
                b.path.quadTo(control, to);
                // A mirrored control is stored as well, so a run of "T" segments keeps mirroring
                // from one to the next.
                b.lastQuad = control;
                b.current = to;
                quad = true;
                break;
            }
            case 'A': {
                if (!read(3)) return b.path;
                // Copied out because reading the end point below overwrites the first two entries
                // of n.
                const double rx = n[0], ry = n[1], angle = n[2];
                const auto large = scanner.flag();
                if (!large) return b.path;
                const auto sweep = scanner.flag();
                if (!sweep || !read(2)) return b.path;
                b.arc(rx, ry, angle, *large, *sweep, point(n[0], n[1]));
                break;
            }
            case 'Z':
                b.path.close();
                b.current = b.start;
                // Closing takes no numbers, so repeating it on stray ones would never advance; a
                // letter must follow, or the parse ends.
                command = 0;
                break;
            default:
                return b.path;
        }
        // Both flags describe the segment just finished, so a line, move, arc or close in between
        // stops the mirroring.
        b.cubicReflects = cubic;
        b.quadReflects = quad;
    }
    return b.path;
}

}  // namespace tovu
