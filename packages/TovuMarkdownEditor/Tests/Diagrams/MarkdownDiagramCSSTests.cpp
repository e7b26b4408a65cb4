/*
 * Pins down how diagram styles and path data are read from text. `ZezuCSS` is tested from the
 * bottom up: variable references first, then the colours and paints that may contain them, then
 * numbers, lengths and transforms. `ZezuPathParser` follows, with commands, smooth curves and
 * arcs. Most tests are tables of input and exact result, including malformed input, where the
 * table fixes whether the answer is empty, partial or a default.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramCSS.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovu {
namespace {

using Type = ui::Path::ElementType;

TEST(ZezuCSS, ReferencesSubstituteNestAndStayForTheTheme) {
    struct Case {
        std::string text;
        ZezuCSS::Variables vars;
        std::string substituted;
    };
    // Values may hold references themselves: `--a` gives `var(--b)`, which gives 2px. An unknown
    // name without a fallback leaves nothing, hence the two spaces in "1px  2px". `--zezu-fg`
    // without a value stays as a reference, but its fallback is still resolved. An unclosed
    // reference is left as it is, even when the name has a value.
    const Case cases[] = {
        {"var(--a, var(--b, red))", {}, "red"},
        {"var(--a, var(--b, red))", {{"a", "blue"}}, "blue"},
        {"var(--a)", {{"a", "var(--b)"}, {"b", "2px"}}, "2px"},
        {"1px var(--gone) 2px", {}, "1px  2px"},
        {"var(--zezu-fg, var(--x, #000))", {{"x", "#fff"}}, "var(--zezu-fg,#fff)"},
        {"var(--zezu-fg)", {}, "var(--zezu-fg)"},
        {"var(--a", {{"a", "blue"}}, "var(--a"},
        {"calc(var(--a, (1 + 2)) * 2)", {}, "calc((1 + 2) * 2)"},
        {"var(--a)", {{"a", "var(--a)"}}, "var(--a)"},  // a self-reference stops at the depth limit
    };
    for (const Case& c : cases) EXPECT_EQ(ZezuCSS::substitute(c.text, c.vars), c.substituted) << c.text;
    EXPECT_EQ(ZezuCSS::resolveScalar("var(--zezu-fg, #000)", {}), "#000");
    // Unlike `substitute`, this leaves no theme reference behind. `--zezu-w` leads to
    // `var(--zezu-v, 3)`, `--zezu-v` has no value, so 3 is taken and "px" follows it.
    EXPECT_EQ(ZezuCSS::resolveScalar("var(--zezu-w, 1)px", {{"zezu-w", "var(--zezu-v, 3)"}}), "3px");
    EXPECT_EQ(ZezuCSS::resolveScalar("a var(--x) b", {}), "a  b");
}

TEST(ZezuCSS, ColoursAndPaints) {
    const auto rgba = [](double r, double g, double b, double a) { return ZezuPaint::rgba(r, g, b, a); };
    struct Case {
        std::string text;
        std::optional<ZezuPaint> color;
    };
    // Short hex digits are divided by 15, long ones by 255. A wrong number of digits gives no
    // colour, while wrong digits in a valid length give black. Channels are not clamped, so 300
    // stays above 1. Names ignore case but `rgb` does not, and alpha after a slash is not read. A
    // theme reference becomes a token that carries its fallback, or none when that is absent or
    // unreadable.
    const Case cases[] = {
        {"#abc", rgba(10 / 15.0, 11 / 15.0, 12 / 15.0, 1)},
        {" #80808080\t", rgba(128 / 255.0, 128 / 255.0, 128 / 255.0, 128 / 255.0)},
        {"#abcde", std::nullopt},
        {"#zzz", rgba(0, 0, 0, 1)},
        {"#1234", rgba(1 / 15.0, 2 / 15.0, 3 / 15.0, 4 / 15.0)},
        {"rgba(255, 0, 0, 50%)", rgba(1, 0, 0, 0.5)},
        {"rgba(255, 0, 0, 0.5)", rgba(1, 0, 0, 0.5)},
        {"rgb(255 0 0 / 0.5)", rgba(1, 0, 0, 1)},
        {"rgb(300, -10, 0)", rgba(300 / 255.0, -10 / 255.0, 0, 1)},
        {"rgb(100%, 0%, 0%)", std::nullopt},
        {"RGB(1, 2, 3)", std::nullopt},
        {"Red", rgba(1, 0, 0, 1)},
        {"RED", rgba(1, 0, 0, 1)},
        {"lime", rgba(0, 1, 0, 1)},
        {"green", rgba(0, 128 / 255.0, 0, 1)},
        {"rebeccapurple", std::nullopt},
        {"none", ZezuPaint::none()},
        {"transparent", rgba(0, 0, 0, 0)},
        {"var(--zezu-fg, #000)", ZezuPaint::token("zezu-fg", rgba(0, 0, 0, 1))},
        {"var(--zezu-fg)", ZezuPaint::token("zezu-fg", ZezuPaint::none())},
        {"var(--zezu-fg, nonsense)", ZezuPaint::token("zezu-fg", ZezuPaint::none())},
        {"var(--zezu-fg", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ZezuCSS::color(c.text), c.color) << c.text;

    // The second argument of `paint` stands in for `currentColor`. It may be a reference itself,
    // as with `--ink`, and `currentColor` may come out of a variable, as with `--c`.
    const ZezuCSS::Variables vars{{"c", "currentColor"}, {"ink", "#00f"}};
    EXPECT_EQ(ZezuCSS::paint("currentColor", "var(--ink)", vars), rgba(0, 0, 1, 1));
    EXPECT_EQ(ZezuCSS::paint("var(--c)", "red", vars), rgba(1, 0, 0, 1));
    EXPECT_EQ(ZezuCSS::paint("var(--zezu-fg, #000)", "red", {}), ZezuPaint::token("zezu-fg", rgba(0, 0, 0, 1)));
    // Where `color` returns no value for unreadable text, `paint` returns the none paint.
    EXPECT_EQ(ZezuCSS::paint("var(", "red", {}), ZezuPaint::none());
}

TEST(ZezuCSS, NumbersLengthsAndTransforms) {
    struct Case {
        std::string text;
        std::vector<double> numbers;
    };
    // A number ends where the next character cannot continue it, so "0.5.5" is 0.5 and .5, and a
    // minus sign starts a new one. Reading stops at the first thing that is neither number nor
    // separator: "3px 4" yields 3 and loses the 4. An overflowing number also stops it, so "1e999
    // 2" yields nothing.
    const Case cases[] = {
        {"0.5.5", {0.5, 0.5}},
        {"1-2", {1, -2}},
        {" 1, 2\n3px 4", {1, 2, 3}},
        {"1e2 1e 5", {100, 1}},
        {".5e-1,+3", {0.05, 3}},
        {"1e999 2", {}},
        {"- 1", {}},
        {"3%", {3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ZezuCSS::numbers(c.text), c.numbers) << c.text;
    EXPECT_EQ(ZezuCSS::number("12.5"), 12.5);
    // `number` wants the whole text to be one finite number, without spaces or units. `length`
    // accepts px in addition, but not em.
    EXPECT_EQ(ZezuCSS::number(" 12"), std::nullopt);
    EXPECT_EQ(ZezuCSS::number("12px"), std::nullopt);
    EXPECT_EQ(ZezuCSS::number("1e999"), std::nullopt);
    EXPECT_EQ(ZezuCSS::number(""), std::nullopt);
    EXPECT_EQ(ZezuCSS::length("12px"), 12);
    EXPECT_EQ(ZezuCSS::length("1em"), std::nullopt);

    // Sums the differences of all six matrix entries, because rotation and scaling need not be
    // exact to the last bit.
    const auto near = [](const ui::AffineTransform& t, const ui::AffineTransform& u) {
        return std::abs(t.a - u.a) + std::abs(t.b - u.b) + std::abs(t.c - u.c) + std::abs(t.d - u.d) +
                   std::abs(t.tx - u.tx) + std::abs(t.ty - u.ty) <
               1e-9;
    };
    // A missing y is 0 for a translation, but repeats x for a scale.
    EXPECT_TRUE(near(ZezuCSS::transform("translate(10)"), ui::AffineTransform::translation(10, 0)));
    EXPECT_TRUE(near(ZezuCSS::transform("scale(2)"), ui::AffineTransform::scaling(2, 2)));
    // A matrix with too few numbers has no effect. In the next line the skew is skipped and the
    // translation after it still counts.
    EXPECT_TRUE(near(ZezuCSS::transform("matrix(1 0 0 1)"), {}));
    EXPECT_TRUE(near(ZezuCSS::transform("skewX(30) translate(1,2)"), ui::AffineTransform::translation(1, 2)));
    // Scaled first, then moved.
    const ui::Point p = ZezuCSS::transform("translate(10,20) scale(2)").apply({1, 1});
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, 22);
    // (60, 50) lies 10 to the right of the centre (50, 50). The quarter turn takes it to 10
    // further along y, giving (50, 60).
    const ui::Point q = ZezuCSS::transform("rotate(90 50 50)").apply({60, 50});
    EXPECT_NEAR(q.x, 50, 1e-9);
    EXPECT_NEAR(q.y, 60, 1e-9);
    // The overflow ends the number list, so the 5 after it is lost as well.
    EXPECT_TRUE(near(ZezuCSS::transform("translate(1e999, 5)"), ui::AffineTransform::translation(0, 0)));
}

std::vector<Type> types(const ui::Path& path) {
    std::vector<Type> out;
    for (const auto& e : path.elements()) out.push_back(e.type);
    return out;
}

TEST(ZezuPathParser, CommandsRepeatsAndWhereParsingStops) {
    struct Case {
        std::string data;
        std::vector<Type> types;
        ui::Point end;  // the last element's end point
    };
    // Extra pairs after a move are lines, and numbers after a close end the path. The fourth case
    // runs (1,1), (3,3), (6,3), (6,2), (0,2), (0,0). A command with too few numbers adds nothing,
    // but what came before it is kept.
    const Case cases[] = {
        {"M0 0 10 10 20 0", {Type::moveTo, Type::lineTo, Type::lineTo}, {20, 0}},
        {"M0 0 L10 10 Z 5 5", {Type::moveTo, Type::lineTo, Type::close}, {}},
        {"M0 0 l 10 10 e", {Type::moveTo, Type::lineTo}, {10, 10}},
        {"m1 1 2 2h3v-1H0V0",
         {Type::moveTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::lineTo, Type::lineTo},
         {0, 0}},
        {"M0,0C1,1,2,2,3,3s1,1,2,2", {Type::moveTo, Type::curveTo, Type::curveTo}, {5, 5}},
        {"M0 0Q1 1 2 0t2 0", {Type::moveTo, Type::quadTo, Type::quadTo}, {4, 0}},
        {"M0 0 L1 1 X 2 2", {Type::moveTo, Type::lineTo}, {1, 1}},
        {"M0 0 L1", {Type::moveTo}, {0, 0}},
        {"10 10", {}, {}},
        {"M0 0a5 5 0 0 0 0 0", {Type::moveTo, Type::lineTo}, {0, 0}},  // an arc to its own start is a line
        {"M0 0a0 5 0 0 1 10 0", {Type::moveTo, Type::lineTo}, {10, 0}},
        {"M1e999 0 L5 5", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const ui::Path path = ZezuPathParser::path(c.data);
        ASSERT_EQ(types(path), c.types);
        // An empty path has no current point, and the case that ends in a close gives no end point
        // to compare.
        if (!c.types.empty() && c.types.back() != Type::close) {
            EXPECT_EQ(path.currentPoint(), c.end);
        }
    }
    // The smooth curves reflect the previous control point about the current one.
    const ui::Path s = ZezuPathParser::path("M0 0C0 1 2 1 2 0S4 -1 4 0");
    // The last control point (2,1) mirrored about the current point (2,0) gives (2,-1).
    EXPECT_EQ(s.elements()[2].points[0], (ui::Point{2, -1}));
    const ui::Path t = ZezuPathParser::path("M0 0Q1 1 2 0T4 0");
    // Here the quadratic control point (1,1) is mirrored about (2,0), giving (3,-1).
    EXPECT_EQ(t.elements()[2].points[0], (ui::Point{3, -1}));
    const ui::Path plain = ZezuPathParser::path("M0 0L2 0S4 -1 4 0");  // no cubic before: the current point
    EXPECT_EQ(plain.elements()[2].points[0], (ui::Point{2, 0}));
}

TEST(ZezuPathParser, ArcsFollowTheEndpointConversion) {
    // Packed flags, a half circle of radius 5 from (0,0) to (10,0), sweeping through y = -5.
    const ui::Path half = ZezuPathParser::path("M0 0a5 5 0 0110 0");
    // The digits "0110" split into flag 0, flag 1 and x = 10. The half circle is one move and two
    // quarter curves, so the first curve ends at its extreme point.
    ASSERT_EQ(half.elements().size(), 3u);
    EXPECT_NEAR(half.elements()[1].points[2].x, 5, 1e-9);
    EXPECT_NEAR(half.elements()[1].points[2].y, -5, 1e-9);
    EXPECT_NEAR(half.currentPoint()->x, 10, 1e-9);
    // Only the sweep flag differs from the arc above, which puts the bulge on the other side, at y
    // = 5.
    const ui::Path other = ZezuPathParser::path("M0 0A5 5 0 0 0 10 0");
    EXPECT_NEAR(other.elements()[1].points[2].y, 5, 1e-9);
    // Radii too small are scaled until the arc just reaches: a half circle through (5, ±5).
    const ui::Path small = ZezuPathParser::path("M0 0A1 1 0 0 1 10 0");
    // The chord is 10 long, so a radius of 1 grows to 5, and half a circle of that radius is 5
    // high.
    EXPECT_NEAR(small.boundingBox().height(), 5, 1e-9);
    EXPECT_NEAR(small.elements()[1].points[2].x, 5, 1e-9);
    // A large arc of a circle takes the long way round: more than two quarter pieces.
    const ui::Path large = ZezuPathParser::path("M0 0A10 10 0 1 1 10 0");
    // A chord as long as the radius spans 60 degrees, so the long way is 300 and needs more than
    // three quarter turns.
    EXPECT_GE(large.elements().size(), 4u);
    EXPECT_NEAR(large.currentPoint()->x, 10, 1e-9);
    // A flag that is neither 0 nor 1 ends the path.
    EXPECT_EQ(ZezuPathParser::path("M0 0A5 5 0 2 1 10 0").elements().size(), 1u);
}

}  // namespace
}  // namespace tovu
