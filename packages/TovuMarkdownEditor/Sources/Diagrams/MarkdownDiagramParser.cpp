// The SVG-subset reader behind ZezuDrawing::parse.
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramCSS.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/AttributedString.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace tovu {

namespace {

// The resolved style of one element; every field is inherited.
struct Computed {
    // Custom properties by name without the leading dashes, the inherited ones included.
    ZezuCSS::Variables vars;
    // The defaults hold for an element with no parent. Paints stay as source text until a shape or
    // text run is made, so an inherited fill is worked out with the child's own color and
    // variables.
    std::string fill = "black";
    std::string stroke = "none";
    std::string color = "black";
    std::string strokeWidth = "1";
    std::string cap = "butt";
    std::string join = "miter";
    std::string dash = "none";
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double fontSize = 16;
    std::string fontWeight = "normal";
    std::string fontStyle = "normal";
    std::string fontFamily = "sans-serif";
    std::string anchor = "start";
    bool preserveSpace = false;
    // Maps the element's coordinates to those of the root svg, with the transforms of its
    // ancestors folded in.
    ui::AffineTransform transform;
};

// A stretch of text with one font and one fill. x and y are set only on the first run after a tag
// that gives them.
struct TextRun {
    std::string text;
    std::optional<double> x, y;
    ZezuFontSpec font;
    ZezuPaint fill;
};

struct Position {
    std::optional<double> x, y;
};

using Attributes = std::map<std::string, std::string, std::less<>>;

// Accepts the two keywords or a plain whole number of 600 and up. The end check rejects anything
// after the digits, such as 700px, and `normal` does not parse as a number at all.
bool isBold(const std::string& weight) {
    if (weight == "bold" || weight == "bolder") return true;
    int value = 0;
    const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), value);
    return error == std::errc() && end == weight.data() + weight.size() && value > 599;
}

// Turns expat's element and text callbacks into drawing ops, in document order. start copies the
// parent's style, applies the element's attributes and pushes the result; end pops it, so stack_,
// layers_ and the depth counter must move in step. Shapes are emitted in start, while the content
// of a text element is gathered as runs and laid out in end. One Builder reads one document.
class Builder {
public:
    Builder(const ZezuCSS::Variables& themeVariables, ZezuFontCache& fonts)
        : themeVariables_(themeVariables), fonts_(fonts) {}

    ZezuDrawing drawing;
    XML_Parser parser = nullptr;
    bool refusedDoctype = false;

    void start(const char* name, const char** attributes) {
        // Counted for skipped elements too, so that end can recognise the one that began the skip.
        ++depth_;
        if (skipDepth_) return;
        const std::string_view element(name);
        if (element == "title" || element == "desc") {
            // A title at depth 3 stores 3 here; its children only raise and lower the depth, and
            // the end tag that finds depth 3 again lifts the skip. Nothing is pushed for any of
            // them.
            skipDepth_ = depth_;
            return;
        }
        // Inheritance is this copy: what the element does not set keeps the parent's value.
        Computed c = stack_.empty() ? Computed{} : stack_.back();
        Attributes own;
        // An empty attribute sets nothing: the value is inherited as if it were absent (Mermaid
        // writes font-weight="" inside bold titles).
        for (const char** a = attributes; a && *a; a += 2)
            if (a[1] && std::string_view(a[1]).find_first_not_of(" \t\r\n") != std::string_view::npos) own[a[0]] = a[1];
        // Declarations in `style` override attributes of the same name. own keeps the bare
        // attributes, from which coordinates and transforms are read.
        Attributes attrs = own;
        if (auto style = own.find("style"); style != own.end()) addDeclarations(style->second, attrs);
        // Done before the lookups below, so the element's properties can use variables it declares
        // itself.
        for (const auto& [key, value] : attrs)
            if (key.size() > 2 && key.compare(0, 2, "--") == 0) c.vars[key.substr(2)] = value;

        const auto raw = [&](std::string_view key) -> const std::string* {
            auto found = attrs.find(key);
            return found == attrs.end() ? nullptr : &found->second;
        };
        // For properties needed as plain values now: variables are substituted and the result is
        // resolved against the theme.
        const auto value = [&](std::string_view key) -> std::optional<std::string> {
            const std::string* text = raw(key);
            if (!text) return std::nullopt;
            return ZezuCSS::resolveScalar(ZezuCSS::substitute(*text, c.vars), themeVariables_);
        };
        const auto ownValue = [&](std::string_view key) -> const std::string* {
            auto found = own.find(key);
            return found == own.end() ? nullptr : &found->second;
        };

        // Takes just the size from the shorthand, out of its first word: `14px sans-serif` gives
        // 14, and a first word that is no number leaves the size alone. A font-size read further
        // down wins over it.
        if (const std::string* font = raw("font")) {
            std::string_view first(*font);
            const std::size_t space = first.find(' ');
            std::string size(first.substr(0, space));
            for (std::size_t at; (at = size.find("px")) != std::string::npos;) size.erase(at, 2);
            if (auto n = ZezuCSS::number(size)) c.fontSize = *n;
        }
        if (const std::string* v = raw("fill")) c.fill = *v;
        if (const std::string* v = raw("stroke")) c.stroke = *v;
        if (const std::string* v = raw("color")) c.color = *v;
        if (auto v = value("stroke-width")) c.strokeWidth = *v;
        if (auto v = value("stroke-linecap")) c.cap = *v;
        if (auto v = value("stroke-linejoin")) c.join = *v;
        if (auto v = value("stroke-dasharray")) c.dash = *v;
        if (auto v = value("fill-opacity"); v && ZezuCSS::number(*v)) c.fillOpacity = *ZezuCSS::number(*v);
        if (auto v = value("stroke-opacity"); v && ZezuCSS::number(*v)) c.strokeOpacity = *ZezuCSS::number(*v);
        if (auto v = value("font-size"); v && ZezuCSS::length(*v)) c.fontSize = *ZezuCSS::length(*v);
        if (auto v = value("font-weight")) c.fontWeight = *v;
        if (auto v = value("font-style")) c.fontStyle = *v;
        if (const std::string* v = raw("font-family")) c.fontFamily = *v;
        if (auto v = value("text-anchor")) c.anchor = *v;
        if (const std::string* v = ownValue("xml:space"); v && *v == "preserve") c.preserveSpace = true;
        // The element's own transform applies first, then the inherited one.
        if (const std::string* v = ownValue("transform"))
            c.transform = ZezuCSS::transform(*v).concatenating(c.transform);

        bool layer = false;
        // An opacity of 1 or more needs no layer, and text and tspan open none.
        if (auto v = value("opacity"); v && element != "text" && element != "tspan") {
            if (auto opacity = ZezuCSS::number(*v); opacity && *opacity < 1) {
                drawing.ops.push_back(ZezuBeginLayerOp{*opacity});
                layer = true;
            }
        }
        // Pushed for each element that is not skipped, layer or not, so end pops the entry that
        // belongs to its element.
        layers_.push_back(layer);

        const auto geometry = [&](std::string_view key) {
            const std::string* text = ownValue(key);
            return text ? ZezuCSS::length(*text).value_or(0) : 0.0;
        };
        // Keeps an absent value apart from 0, because an x of its own starts a new anchored group
        // in lay.
        const auto coordinate = [&](std::string_view key) -> std::optional<double> {
            const std::string* text = ownValue(key);
            return text ? ZezuCSS::number(*text) : std::nullopt;
        };
        if (element == "svg") {
            const double w = geometry("width"), h = geometry("height");
            ui::Rect box{0, 0, w, h};
            if (const std::string* v = ownValue("viewBox")) {
                const std::vector<double> n = ZezuCSS::numbers(*v);
                if (n.size() == 4) box = {n[0], n[1], n[2], n[3]};
            }
            // The root's size and viewBox are only recorded in the drawing; a nested svg has to be
            // mapped into its parent here.
            if (stack_.empty()) {
                drawing.width = w;
                drawing.height = h;
                drawing.viewBox = box;
            } else {
                // Sides of 1 or less count as 1, which keeps the division away from zero.
                const double bw = box.width() <= 1 ? 1 : box.width(), bh = box.height() <= 1 ? 1 : box.height();
                // Moves the box origin to zero, scales, adds the svg's x and y, then applies the
                // inherited transform. With viewBox 10 0 50 50, width 100 and x 20, a point at x
                // 10 lands on 20 and one at x 60 on 120.
                c.transform = ui::AffineTransform::translation(-box.x(), -box.y())
                                  .concatenating(ui::AffineTransform::scaling(w / bw, h / bh))
                                  .concatenating(ui::AffineTransform::translation(geometry("x"), geometry("y")))
                                  .concatenating(c.transform);
            }
        } else if (element == "rect") {
            const double w = geometry("width"), h = geometry("height");
            std::optional<double> rx, ry;
            if (auto v = value("rx")) rx = ZezuCSS::length(*v);
            if (auto v = value("ry")) ry = ZezuCSS::length(*v);
            // A radius given for one axis serves both, then each is held to half its side: a rect
            // of 40 by 10 with rx 8 gets radii 8 and 5.
            if (!rx) rx = ry;
            if (!ry) ry = rx;
            const double radiusX = std::max(0.0, std::min(rx.value_or(0), w / 2));
            const double radiusY = std::max(0.0, std::min(ry.value_or(0), h / 2));
            ui::Path path;
            const ui::Rect r{geometry("x"), geometry("y"), w, h};
            if (radiusX > 0 && radiusY > 0) {
                path.addRoundedRect(r, radiusX, radiusY);
            } else {
                path.addRect(r);
            }
            addShape(std::move(path), c);
        } else if (element == "circle") {
            const double r = geometry("r"), cx = geometry("cx"), cy = geometry("cy");
            ui::Path path;
            path.addEllipse({cx - r, cy - r, 2 * r, 2 * r});
            addShape(std::move(path), c);
        } else if (element == "ellipse") {
            const double rx = geometry("rx"), ry = geometry("ry"), cx = geometry("cx"), cy = geometry("cy");
            ui::Path path;
            path.addEllipse({cx - rx, cy - ry, 2 * rx, 2 * ry});
            addShape(std::move(path), c);
        } else if (element == "line") {
            ui::Path path;
            path.moveTo({geometry("x1"), geometry("y1")});
            path.lineTo({geometry("x2"), geometry("y2")});
            addShape(std::move(path), c);
        } else if (element == "polygon" || element == "polyline") {
            const std::string* points = ownValue("points");
            const std::vector<double> n = points ? ZezuCSS::numbers(*points) : std::vector<double>{};
            ui::Path path;
            // An odd last number is dropped: five numbers give two points.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                if (i == 0) {
                    path.moveTo({n[0], n[1]});
                } else {
                    path.lineTo({n[i], n[i + 1]});
                }
            }
            if (element == "polygon" && !path.isEmpty()) path.close();
            addShape(std::move(path), c);
        } else if (element == "path") {
            const std::string* data = ownValue("d");
            addShape(data ? ZezuPathParser::path(*data) : ui::Path{}, c);
        } else if (element == "text") {
            // Having a value is what marks that text is being read; character data outside a text
            // element is dropped.
            textRuns_.emplace();
            textAnchor_ = c.anchor == "middle" ? ZezuAnchor::middle
                          : c.anchor == "end"  ? ZezuAnchor::end
                                               : ZezuAnchor::start;
            textTransform_ = c.transform;
            pendingPosition_ = Position{coordinate("x"), coordinate("y")};
            runStack_.assign(1, c);
        } else if (element == "tspan") {
            pendingPosition_ = Position{coordinate("x"), coordinate("y")};
            runStack_.push_back(c);
        }
        // c is moved from here, so nothing may read it afterwards.
        stack_.push_back(std::move(c));
    }

    // Expat may deliver one text in several pieces. Pieces that follow each other with the same
    // font and fill and no new position are joined into one run.
    void characters(std::string_view data) {
        if (skipDepth_ || !textRuns_ || runStack_.empty()) return;
        const Computed& style = runStack_.back();
        std::string text;
        text.reserve(data.size());
        for (char ch : data) {
            // Line breaks vanish unless space is preserved, in which case they become a space;
            // tabs become spaces either way.
            if (ch == '\n') {
                if (style.preserveSpace) text += ' ';
            } else {
                text += ch == '\t' ? ' ' : ch;
            }
        }
        if (!style.preserveSpace) {
            std::string collapsed;
            collapsed.reserve(text.size());
            for (char ch : text)
                if (!(ch == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += ch;
            text.swap(collapsed);
        }
        if (text.empty()) return;
        ZezuFontSpec font;
        font.size = style.fontSize;
        font.bold = isBold(style.fontWeight);
        font.italic = style.fontStyle == "italic";
        font.mono =
            style.fontFamily.find("--_fm") != std::string::npos || style.fontFamily.find("mono") != std::string::npos;
        ZezuPaint fill = ZezuCSS::paint(style.fill, style.color, style.vars);
        // Used up by the first run after a tag, so later text continues from the pen. A tspan
        // without x or y still sets an empty position, which makes its text a run of its own.
        std::optional<Position> position = pendingPosition_;
        pendingPosition_.reset();
        if (!position && !textRuns_->empty() && textRuns_->back().font == font && textRuns_->back().fill == fill) {
            textRuns_->back().text += text;
            return;
        }
        textRuns_->push_back(TextRun{std::move(text), position ? position->x : std::nullopt,
                                     position ? position->y : std::nullopt, font, std::move(fill)});
    }

    void end(const char* name) {
        if (skipDepth_) {
            if (*skipDepth_ == depth_) skipDepth_.reset();
            --depth_;
            return;
        }
        const std::string_view element(name);
        // Laid out only now, because anchoring needs the widths of the runs that follow.
        if (element == "text" && textRuns_) {
            std::vector<TextRun> runs = std::move(*textRuns_);
            textRuns_.reset();
            // The text element itself is still on top of the stack here. Spaces go from the start
            // of the first run and the end of the last; those between runs stay, as they separate
            // words.
            if (!runs.empty() && !stack_.empty() && !stack_.back().preserveSpace) {
                std::string& first = runs.front().text;
                first.erase(0, std::min(first.size(), first.find_first_not_of(' ')));
                std::string& last = runs.back().text;
                const std::size_t keep = last.find_last_not_of(' ');
                last.erase(keep == std::string::npos ? 0 : keep + 1);
            }
            std::erase_if(runs, [](const TextRun& run) { return run.text.empty(); });
            std::vector<ZezuTextLine> lines = lay(runs);
            // The transform travels with the op and is not applied to the lines, whereas shape
            // paths are transformed when they are made.
            if (!lines.empty()) drawing.ops.push_back(ZezuTextOp{std::move(lines), textTransform_});
        }
        if ((element == "text" || element == "tspan") && !runStack_.empty()) runStack_.pop_back();
        if (!stack_.empty()) stack_.pop_back();
        if (!layers_.empty()) {
            // Emitted after the element's content, so the layer encloses its children.
            if (layers_.back()) drawing.ops.push_back(ZezuEndLayerOp{});
            layers_.pop_back();
        }
        --depth_;
    }

private:
    // Splits at semicolons and then at the first colon of a piece. Pieces without a colon are
    // skipped, and a later declaration of the same name replaces an earlier one.
    static void addDeclarations(const std::string& style, Attributes& attrs) {
        std::size_t position = 0;
        while (position <= style.size()) {
            std::size_t semicolon = style.find(';', position);
            if (semicolon == std::string::npos) semicolon = style.size();
            const std::string_view piece = std::string_view(style).substr(position, semicolon - position);
            if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
                const std::string_view key = ZezuCSS::trim(piece.substr(0, colon));
                attrs[std::string(key)] = std::string(ZezuCSS::trim(piece.substr(colon + 1)));
            }
            position = semicolon + 1;
        }
    }

    void addShape(ui::Path path, const Computed& c) {
        if (!c.transform.isIdentity()) path = path.transformed(c.transform);
        // The path is in root coordinates by now, so line width and dashes are scaled by the
        // square root of the area factor: scale(2, 8) has determinant 16 and makes a line of width
        // 1 come out 4 wide.
        const double scale = std::sqrt(std::abs(c.transform.a * c.transform.d - c.transform.b * c.transform.c));
        ZezuShapeOp shape;
        shape.path = std::move(path);
        shape.line.width = ZezuCSS::length(ZezuCSS::substitute(c.strokeWidth, c.vars)).value_or(1) * scale;
        shape.line.cap = c.cap == "round"    ? ui::LineCap::round
                         : c.cap == "square" ? ui::LineCap::square
                                             : ui::LineCap::butt;
        shape.line.join = c.join == "round"   ? ui::LineJoin::round
                          : c.join == "bevel" ? ui::LineJoin::bevel
                                              : ui::LineJoin::miter;
        if (c.dash != "none") {
            shape.line.dashes = ZezuCSS::numbers(c.dash);
            for (double& d : shape.line.dashes) d *= scale;
            // Dashes that add up to nothing, or any negative one, leave the line solid (Mermaid
            // writes "stroke-dasharray: 0" on solid lines; a pattern of zeros would draw none).
            double total = 0;
            bool negative = false;
            for (const double d : shape.line.dashes) {
                total += d;
                negative |= d < 0;
            }
            if (negative || !(total > 0)) shape.line.dashes.clear();
        }
        shape.fill = ZezuCSS::paint(c.fill, c.color, c.vars);
        shape.fillOpacity = c.fillOpacity;
        shape.stroke = ZezuCSS::paint(c.stroke, c.color, c.vars);
        shape.strokeOpacity = c.strokeOpacity;
        drawing.ops.push_back(std::move(shape));
    }

    // Places the runs one after another from left to right, in groups. A run with its own x starts
    // a group, and the anchor applies to the group as a whole.
    std::vector<ZezuTextLine> lay(const std::vector<TextRun>& runs) {
        std::vector<ZezuTextLine> laid;
        laid.reserve(runs.size());
        for (const TextRun& run : runs) {
            const ui::Font font = fonts_.font(run.font);
            ZezuTextLine line;
            line.text = platform::toUTF16(run.text);
            line.line = std::make_shared<const ui::TextLine>(
                ui::AttributedString(line.text, {{ui::AttributeKey::font(), font}}), font);
            line.width = line.line->width();
            line.ascent = line.line->ascent();
            line.descent = line.line->descent();
            line.fill = run.fill;
            laid.push_back(std::move(line));
        }
        // Carried from run to run, and across groups, until a run gives a y of its own.
        double y = 0;
        for (std::size_t i = 0; i < runs.size();) {
            // The first run belongs to the group whether or not it has an x; without one the group
            // is anchored at 0.
            std::size_t groupEnd = i + 1;
            while (groupEnd < runs.size() && !runs[groupEnd].x) ++groupEnd;
            double total = 0;
            for (std::size_t k = i; k < groupEnd; ++k) total += laid[k].width;
            const double x0 = runs[i].x.value_or(0);
            // Anchored in the middle at x 100, runs of width 30 and 50 total 80, so the first
            // starts at 60 and the second at 90.
            double pen = textAnchor_ == ZezuAnchor::middle ? x0 - total / 2
                         : textAnchor_ == ZezuAnchor::end  ? x0 - total
                                                           : x0;
            for (std::size_t k = i; k < groupEnd; ++k) {
                if (runs[k].y) y = *runs[k].y;
                laid[k].origin = {pen, y};
                pen += laid[k].width;
            }
            i = groupEnd;
        }
        return laid;
    }

    const ZezuCSS::Variables& themeVariables_;
    ZezuFontCache& fonts_;
    std::vector<Computed> stack_;
    std::vector<bool> layers_;
    int depth_ = 0;
    std::optional<int> skipDepth_;
    std::optional<std::vector<TextRun>> textRuns_;
    ZezuAnchor textAnchor_ = ZezuAnchor::start;
    ui::AffineTransform textTransform_;
    // Styles of the open text element and its tspans; the top one applies to incoming characters.
    std::vector<Computed> runStack_;
    std::optional<Position> pendingPosition_;
};

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

ZezuDrawing ZezuDrawing::parse(std::string_view svg, const std::map<std::string, std::string>& variables,
                               ZezuFontCache& fonts) {
    // Declared before the parser, so it outlives the parser that holds a pointer to it.
    Builder builder(variables, fonts);
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw ZezuDrawingError("parse");
    XML_Parser p = parser.get();
    XML_SetUserData(p, &builder);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        p,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<Builder*>(data)->start(name, attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<Builder*>(data)->end(name); });
    XML_SetCharacterDataHandler(p, [](void* data, const XML_Char* text, int length) {
        static_cast<Builder*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
    // The renderers never write a document type; one could declare entities, so none is read.
    XML_SetStartDoctypeDeclHandler(p, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* b = static_cast<Builder*>(data);
        b->refusedDoctype = true;
        XML_StopParser(b->parser, XML_FALSE);
    });
    builder.parser = p;
    // XML_Parse takes the length as an int, so a longer text is refused before the cast.
    if (svg.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw ZezuDrawingError("parse");
    // The whole text goes in one call marked as final, so a document that breaks off early is an
    // error too.
    if (XML_Parse(p, svg.data(), static_cast<int>(svg.size()), XML_TRUE) == XML_STATUS_ERROR) {
        // Checked first, since a stopped parser would otherwise be reported with expat's general
        // message for an aborted parse.
        if (builder.refusedDoctype) throw ZezuDrawingError("A document type declaration is not read.");
        const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(p));
        throw ZezuDrawingError(message && *message ? message : "parse");
    }
    return std::move(builder.drawing);
}

}  // namespace tovu
