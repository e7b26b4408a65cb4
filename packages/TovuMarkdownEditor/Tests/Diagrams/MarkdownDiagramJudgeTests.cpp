// The SVG reader and drawer beside librsvg: the same SVG drawn by both into pixels of the same
// size must agree nearly everywhere.
// glib's headers come before Qt's, whose "signals" macro they would meet.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"
#include "TovuPlatform/js/JavaScriptContext.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>

#include "../QtTestApplication.h"

namespace tovu {
namespace {

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // premultiplied over white, so straight colour
};

Pixels ours(const std::string& svg, int width, int height) {
    testing::ensureQtApplication();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ui::QPainterContext context(painter, height);
        const ZezuDrawing drawing = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
        drawing.draw(context, ZezuTheme{}, ZezuFontCache::shared(), width / drawing.width);
    }
    Pixels out{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor c = image.pixelColor(x, y);
            out.rgba.insert(out.rgba.end(), {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                                             static_cast<std::uint8_t>(c.blue()), 255});
        }
    return out;
}

// `viewport` is where the document is fitted, the whole picture unless given.
Pixels librsvg(const std::string& svg, int width, int height, std::optional<RsvgRectangle> viewport = {}) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_NE(handle, nullptr) << (error ? error->message : "");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (handle) {
        const RsvgRectangle whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
        rsvg_handle_render_document(handle, cr, viewport ? &*viewport : &whole, &error);
        g_object_unref(handle);
    }
    cairo_surface_flush(surface);
    Pixels out{width, height, {}};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
            out.rgba.insert(out.rgba.end(),
                            {static_cast<std::uint8_t>((*p >> 16) & 0xff), static_cast<std::uint8_t>((*p >> 8) & 0xff),
                             static_cast<std::uint8_t>(*p & 0xff), 255});
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    return out;
}

// Pixels whose channels all lie within `tolerance`, and all pixels.
std::pair<std::size_t, std::size_t> agreeing(const Pixels& a, const Pixels& b, int tolerance) {
    std::size_t close = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        bool near = true;
        for (int k = 0; k < 3; ++k) near &= std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])) <= tolerance;
        close += near;
    }
    return {close, a.rgba.size() / 4};
}

// Path data of every command, absolute and relative, with repeats, packed flags and small radii.
std::string randomPath(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 9), coordinate(4, 60), step(-12, 12), small(0, 3), bit(0, 1);
    std::ostringstream d;
    d << "M" << coordinate(random) << " " << coordinate(random);
    const int count = 2 + pick(random) % 5;
    for (int i = 0; i < count; ++i) {
        const bool relative = bit(random);
        const auto c = [&] { return relative ? step(random) : coordinate(random); };
        switch (pick(random)) {
            case 0:
                d << (relative ? "l" : "L") << c() << "," << c() << " " << c() << " " << c();
                break;  // repeated
            case 1:
                d << (relative ? "h" : "H") << c();
                break;
            case 2:
                d << (relative ? "v" : "V") << c();
                break;
            case 3:
                d << (relative ? "c" : "C") << c() << " " << c() << " " << c() << " " << c() << " " << c() << " "
                  << c();
                break;
            case 4:
                d << (relative ? "s" : "S") << c() << " " << c() << " " << c() << " " << c();
                break;
            case 5:
                d << (relative ? "q" : "Q") << c() << " " << c() << " " << c() << " " << c();
                break;
            case 6:
                d << (relative ? "t" : "T") << c() << " " << c();
                break;
            case 7:
                d << (relative ? "a" : "A") << 1 + small(random) << " " << 1 + small(random) << " "
                  << 10 * small(random) << " " << bit(random) << bit(random) << c() << " " << c();
                break;  // packed flags, radii too small
            case 8:
                d << (relative ? "a" : "A") << 8 + coordinate(random) / 3 << "," << 6 + small(random) << " " << 30
                  << " " << bit(random) << " " << bit(random) << " " << c() << "," << c();
                break;
            default:
                d << "Z";
                break;
        }
    }
    return d.str();
}

TEST(ZezuDrawingJudge, RandomPathsAgreeWithLibrsvg) {
    std::mt19937 random(49);
    std::size_t close = 0, closeCoarse = 0, total = 0;
    double worst = 1;
    for (int i = 0; i < 2000; ++i) {
        const std::string d = randomPath(random);
        const bool filled = i % 2 == 0;
        const std::string svg =
            std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><path d=\"") + d +
            "\" fill=\"" + (filled ? "#3060c0" : "none") + "\" stroke=\"#c03010\" stroke-width=\"" +
            (i % 3 == 0 ? "2.5" : "1") + "\" stroke-linejoin=\"round\"/></svg>";
        const Pixels a = ours(svg, 64, 64), b = librsvg(svg, 64, 64);
        const auto [c, t] = agreeing(a, b, 8);
        worst = std::min(worst, double(c) / double(t));
        closeCoarse += agreeing(a, b, 48).first;
        close += c;
        total += t;
    }
    std::printf("paths within 8: %.4f, within 48: %.4f, worst %.4f\n", double(close) / double(total),
                double(closeCoarse) / double(total), worst);
    // Edges differ by the two rasterisers' antialiasing (thin strokes at this size are mostly
    // edge); a wrong shape shows as one picture far off, and in the coarse count.
    EXPECT_GE(double(close) / double(total), 0.995) << close << " of " << total;
    EXPECT_GE(double(closeCoarse) / double(total), 0.9995) << closeCoarse << " of " << total;
    EXPECT_GE(worst, 0.965);
}

TEST(ZezuDrawingJudge, FixturesAgreeWithLibrsvg) {
    const char* fixtures[] = {
        // Nested svg with its own viewBox, and transforms.
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="90" viewBox="0 0 240 180">
          <g transform="translate(20 10) rotate(10)"><rect x="0" y="0" width="80" height="50" fill="#2a8" stroke="#024" stroke-width="3"/></g>
          <svg x="120" y="60" width="100" height="100" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#e52"/></svg>
        </svg>)svg",
        // Opacity groups, nested, and fill and stroke opacities.
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
          <g opacity="0.5"><rect width="60" height="60" fill="red"/><g opacity="0.5"><rect x="30" y="30" width="60" height="60" fill="blue"/></g></g>
          <ellipse cx="70" cy="25" rx="25" ry="12" fill="green" fill-opacity="0.4" stroke="black" stroke-opacity="0.6" stroke-width="4"/>
        </svg>)svg",
        // Dashes, caps and rounded rectangles.
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
          <line x1="10" y1="10" x2="90" y2="10" stroke="#333" stroke-width="4" stroke-dasharray="8 4" stroke-linecap="butt"/>
          <polyline points="10,30 50,50 90,30" fill="none" stroke="#a0a" stroke-width="5" stroke-linecap="round" stroke-linejoin="bevel"/>
          <rect x="10" y="60" width="80" height="30" rx="10" fill="#fc0" stroke="#960" style="stroke-width: 2; stroke-dasharray: 6, 3"/>
          <polygon points="60,60 90,75 60,90" fill="#08f"/>
        </svg>)svg",
    };
    for (const char* svg : fixtures) {
        SCOPED_TRACE(svg);
        const ZezuDrawing d = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
        const int w = static_cast<int>(d.width) * 2, h = static_cast<int>(d.height) * 2;
        const Pixels a = ours(svg, w, h), b = librsvg(svg, w, h);
        const auto [close, total] = agreeing(a, b, 8);
        const std::size_t coarse = agreeing(a, b, 48).first;
        std::printf("fixture within 8: %.4f, within 48: %.4f\n", double(close) / double(total),
                    double(coarse) / double(total));
        EXPECT_GE(double(close) / double(total), 0.995) << close << " of " << total;
        EXPECT_GE(double(coarse) / double(total), 0.9995) << coarse << " of " << total;
    }
}

// The mean luminance of a picture, 0 to 255.
double luminance(const Pixels& p) {
    double sum = 0;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4)
        sum += 0.2126 * p.rgba[i] + 0.7152 * p.rgba[i + 1] + 0.0722 * p.rgba[i + 2];
    return sum / static_cast<double>(p.rgba.size() / 4);
}

// What the adapter makes of Mermaid's SVG (its styles inlined, text placed by numbers, the theme
// colours as references) drawn by us, beside librsvg drawing Mermaid's own SVG with its style
// sheet, text included, both in DejaVu Sans.
TEST(ZezuDrawingJudge, TheAdaptersDiagramsDrawAsLibrsvgDrawsMermaids) {
    platform::JavaScriptContext js;
    js.defineFunction(
        "__tovuMeasure", [](platform::JavaScriptContext& c, const std::vector<platform::JavaScriptValue>& a) {
            return c.number(
                ZezuFontCache::shared().width(a[0].toString(), a[1].toNumber(), static_cast<int>(a[2].toNumber())));
        });
    js.evaluate(markdownDiagramBundle());
    js.setGlobal("__tovuKeepMermaidSVG", js.boolean(true));
    const char* corpus[] = {
        "graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  B -->|No| D[End]",
        "sequenceDiagram\n  Alice->>John: Hello John\n  John-->>Alice: Great!",
        "classDiagram\n  Animal <|-- Duck\n  class Duck{\n    +String beakColor\n    +swim()\n  }",
        "stateDiagram-v2\n  [*] --> Still\n  Still --> Moving\n  Moving --> [*]",
        "erDiagram\n  CUSTOMER ||--o{ ORDER : places",
        "pie title Pets\n  \"Dogs\" : 386\n  \"Cats\" : 85",
        "gitGraph\n  commit\n  branch develop\n  commit\n  checkout main\n  merge develop",
        "mindmap\n  root((Notes))\n    Ideas\n      Drafts\n    Tasks",
    };
    for (const char* source : corpus) {
        const std::string first = std::string(source).substr(0, std::string(source).find('\n'));
        js.call(js.global("__tovuRender"), {js.string(source), js.number(600)});
        for (int round = 0; round < 10000 && js.global("__tovuResult").isUndefined(); ++round) {
            if (js.call(js.global("__pendingTimers"), {}).toNumber() == 0) break;
            js.call(js.global("__runTimers"), {});
        }
        const auto answer = js.global("__tovuResult");
        js.call(js.global("__resetTimers"), {});
        ASSERT_TRUE(answer.property("svg").isString()) << first << ": " << answer.property("error").toString();
        std::string adapted = answer.property("svg").toString(), mermaid = answer.property("mermaidSVG").toString();
        for (std::string* svg : {&adapted, &mermaid})
            if (svg->find("xmlns=") == std::string::npos) svg->insert(4, " xmlns=\"http://www.w3.org/2000/svg\"");
        const ZezuDrawing d = ZezuDrawing::parse(adapted, {}, ZezuFontCache::shared());
        const int w = static_cast<int>(std::ceil(d.width)), h = static_cast<int>(std::ceil(d.height));
        // Both scaled to the picture's width from the top left corner: fitted into the whole
        // rounded-up picture, librsvg would centre it and shift everything by a fraction of a pixel.
        const Pixels a = ours(adapted, w, h),
                     b = librsvg(mermaid, w, h, RsvgRectangle{0, 0, double(w), d.height * w / d.width});
        const auto [close, total] = agreeing(a, b, 24);
        const double share = double(close) / double(total);
        const double lightA = luminance(a), lightB = luminance(b);
        // The same beside Mermaid's SVG without its drop shadows, which the adapter leaves out.
        std::string unshadowed = mermaid;
        for (std::size_t at; (at = unshadowed.find("filter:drop-shadow(")) != std::string::npos;)
            unshadowed.replace(at, unshadowed.find(')', unshadowed.find(')', at) + 1) + 1 - at, "filter:none");
        for (std::size_t at; (at = unshadowed.find(" filter=\"url(")) != std::string::npos;)
            unshadowed.erase(at, unshadowed.find('"', at + 9) + 1 - at);
        const Pixels c = librsvg(unshadowed, w, h, RsvgRectangle{0, 0, double(w), d.height * w / d.width});
        const double shareUnshadowed = double(agreeing(a, c, 24).first) / double(total);
        std::printf("%-16s within 24: %.4f (without shadows %.4f), luminance %.1f beside %.1f\n", first.c_str(), share,
                    shareUnshadowed, lightA, lightB);
        // Part of the difference is by design: librsvg draws the drop shadows of Mermaid's filters,
        // which the adapter leaves out. Part is librsvg's: it draws no sequence actor boxes, sets
        // "central" text on its baseline and drops the space between a class member's words.
        EXPECT_GE(share, 0.95) << first;
        EXPECT_GE(shareUnshadowed, 0.975) << first;
        EXPECT_NEAR(lightA, lightB, 0.03 * lightB) << first;
    }
}

// MathJax's formulas drawn by us beside librsvg, 32 pixels to the em, both stretched to the same
// pixel size: the glyphs are filled outlines, so nearly every pixel must agree.
TEST(ZezuDrawingJudge, FormulasAgreeWithLibrsvg) {
    platform::JavaScriptContext js;
    js.evaluate(markdownMathBundle());
    const char* formulas[] = {
        "\\frac{a+b}{c-d}",
        "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}",
        "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt\\pi}{2}",
        "\\begin{pmatrix}a & b\\\\ c & d\\end{pmatrix}",
        "\\sqrt[3]{x^2+y^2} \\le \\left| x \\right|",
        "\\ce{2H2 + O2 -> 2H2O}",
        "\\mathbb{R}^n \\to \\mathcal{C}",
        "\\overbrace{a+b}^{n} \\cdot \\vec{v}",
    };
    std::size_t close = 0, coarse = 0, total = 0;
    for (const char* tex : formulas) {
        const auto answer = js.call(js.global("tovuMath"),
                                    {js.string(tex), js.boolean(true), js.number(16), js.number(8), js.number(100000)});
        ASSERT_TRUE(answer.property("svg").isString()) << tex;
        std::string svg = answer.property("svg").toString();
        for (std::size_t at; (at = svg.find("currentColor")) != std::string::npos;) svg.replace(at, 12, "#000");
        const ZezuDrawing probe = ZezuDrawing::parse(svg, {}, ZezuFontCache::shared());
        const int w = static_cast<int>(std::lround(probe.viewBox.width() * 0.032));
        const int h = static_cast<int>(std::lround(probe.viewBox.height() * 0.032));
        // The root's own size in pixels, stretched alike by both.
        const std::size_t rootEnd = svg.find('>');
        std::string root = svg.substr(0, rootEnd);
        for (const char* name : {" width=\"", " height=\""}) {
            const std::size_t at = root.find(name);
            if (at != std::string::npos) root.erase(at, root.find('"', at + std::strlen(name)) + 1 - at);
        }
        root +=
            " width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" preserveAspectRatio=\"none\"";
        if (root.find("xmlns=") == std::string::npos) root += " xmlns=\"http://www.w3.org/2000/svg\"";
        svg = root + svg.substr(rootEnd);
        const Pixels a = ours(svg, w, h), b = librsvg(svg, w, h);
        const auto [c, t] = agreeing(a, b, 8);
        std::printf("%-48s within 8: %.4f\n", tex, double(c) / double(t));
        coarse += agreeing(a, b, 48).first;
        close += c;
        total += t;
    }
    std::printf("formulas within 8: %.4f, within 48: %.4f\n", double(close) / double(total),
                double(coarse) / double(total));
    // The glyphs' edges are where the two rasterisers' antialiasing differs; a misplaced or
    // missing glyph shows in the coarse count.
    EXPECT_GE(double(close) / double(total), 0.999);
    EXPECT_GE(double(coarse) / double(total), 0.9995);
}

}  // namespace
}  // namespace tovu
