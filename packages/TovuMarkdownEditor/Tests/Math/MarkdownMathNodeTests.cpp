// The formula bundle in our JavaScript context beside the same bundle in Node: the same TeX must
// give the same SVG, so what JavaScriptCore runs is MathJax as its authors run it.
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"
#include "TovuPlatform/js/JavaScriptContext.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace tovu {
namespace {

// Formulas of every package the renderer configures, chemistry among them.
const std::vector<std::string>& formulas() {
    // The order matters: both sides pair their answers by index, and the index also decides which
    // formulas are displayed.
    static const std::vector<std::string> list = [] {
        // Not every entry draws. The unclosed \\frac, for one, gives an error, and then the error
        // texts are compared.
        std::vector<std::string> out = {
            "x < 0",
            "a > b",
            "\\frac{a+b}{c-d}",
            "\\sqrt[3]{x^2+y^2}",
            "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}",
            "\\int_0^\\infty e^{-x^2}\\,dx",
            "\\lim_{x\\to 0}\\frac{\\sin x}{x}",
            "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}",
            "\\begin{aligned}a&=b\\\\c&=d\\end{aligned}",
            "\\begin{cases}x & x>0\\\\-x & x\\le 0\\end{cases}",
            "\\mathbb{R}^n \\to \\mathcal{C}",
            "\\boldsymbol{\\alpha}\\beta",
            "\\bra{\\psi}\\ket{\\phi}",
            "\\braket{a|b}",
            "\\cancel{x}\\bcancel{y}\\xcancel{z}",
            "\\centernot\\implies",
            "\\color{red}{x}+\\textcolor{blue}{y}",
            "\\enclose{circle}{x}",
            "\\xrightleftharpoons[a]{b}",
            "\\degree\\celsius",
            "\\mathrlap{x}y",
            "\\coloneqq",
            "\\ce{H2O}",
            "\\ce{2H2 + O2 -> 2H2O}",
            "\\ce{A <=> B}",
            "\\ce{^{227}_{90}Th+}",
            "\\textdegree",
            "\\upalpha\\upbeta",
            "\\verb|a_b|",
            "\\unicode{x263A}",
            "\\bbox[yellow]{x}",
            "\\href{https://x.y}{x}",
            "\\class{c}{x}",
            "\\newcommand{\\R}{\\mathbb{R}}\\R",
            "\\begin{CD}A @>f>> B\\end{CD}",
            "\\toggle{a}{b}\\endtoggle",
            "\\overbrace{a+b}^{n}",
            "\\underset{x}{\\arg\\max}",
            "\\left(\\frac{1}{2}\\right)",
            "\\operatorname{sgn} x",
            "\\nosuchcommand",
            "\\frac{1}{",
            "\\begin{array}{c|c}1&2\\\\\\hline 3&4\\end{array}",
            "\\text{é ü 😀}",
            "\\usepackage{amsmath}x^2",
            "e^{i\\pi}+1=0",
            "\\vec{v}\\cdot\\hat{n}",
            "\\overline{AB}\\underline{CD}",
            "\\binom{n}{k}",
            "\\dfrac{1}{2}\\tfrac{3}{4}",
            "\\prod_{k}\\coprod_{j}",
            "\\oint\\iint\\iiint",
            "\\langle x\\rangle",
            "\\lfloor x\\rfloor\\lceil y\\rceil",
            "\\mathfrak{g}\\mathsf{s}\\mathtt{t}",
            "\\begin{bmatrix}a&b\\end{bmatrix}",
            "\\begin{vmatrix}a&b\\\\c&d\\end{vmatrix}",
            "\\phantom{x}y",
            "\\stackrel{def}{=}",
            "\\tag{1} x",
            "\\begin{prooftree}\\AxiomC{A}\\UnaryInfC{B}\\end{prooftree}",
            "\\colorbox{yellow}{x}",
        };
        // Variations so that every package meets several shapes of input.
        const std::size_t base = out.size();
        // The number of base formulas is fixed before the loop, so a variation is built from an
        // original and not from another variation. The first is \"x < 0 + 0\", the next \"a > b +
        // 1\", and the originals come round again until there are 200 entries.
        for (std::size_t i = 0; out.size() < 200; ++i) out.push_back(out[i % base] + " + " + std::to_string(i));
        return out;
    }();
    return list;
}

TEST(MarkdownMathNode, JavaScriptCoreAndNodeDrawTheSameSVG) {
    testing::TemporaryDirectory folder;
    {
        // Each stream is a temporary that closes at the end of its statement, so all three files
        // are complete before Node starts. Binary mode keeps the bytes of the bundle as they are.
        std::ofstream(folder / "bundle.js", std::ios::binary) << markdownMathBundle();
        // JSON carries the backslashes and the non-ASCII characters across without any quoting by
        // hand.
        std::ofstream(folder / "formulas.json") << nlohmann::json(formulas()).dump();
        // The bundle runs in a bare context, where it finds the language's own globals but not
        // Node's require or process. What it defines globally becomes a property of that context
        // object, from which tovuMath is called. Formulas 0, 3, 6 and so on are displayed.
        std::ofstream(folder / "run.js") << R"js(
            const fs = require('fs'), vm = require('vm'), path = require('path');
            const context = {};
            vm.createContext(context);
            vm.runInContext(fs.readFileSync(path.join(__dirname, 'bundle.js'), 'utf8'), context);
            const formulas = JSON.parse(fs.readFileSync(path.join(__dirname, 'formulas.json'), 'utf8'));
            const out = formulas.map((tex, i) => JSON.stringify(context.tovuMath(tex, i % 3 === 0, 16, 8, 100000)));
            fs.writeFileSync(path.join(__dirname, 'node.json'), '[' + out.join(',') + ']');
        )js";
    }
    const auto node = testing::runCommand("node '" + (folder / "run.js").string() + "'");
    // Without Node on the machine the command fails and the test stops here with its output,
    // before looking for an answer file that was not written.
    ASSERT_TRUE(node.succeeded) << node.output;
    std::ifstream answers(folder / "node.json");
    const nlohmann::json fromNode = nlohmann::json::parse(answers);
    // Has to stop the test on a mismatch, because the loop indexes this array and an index past
    // its end is undefined for a constant JSON value.
    ASSERT_EQ(fromNode.size(), formulas().size());

    platform::JavaScriptContext js;
    // One context serves all the formulas in list order, as in Node, so anything a formula leaves
    // behind, such as the macro from \\newcommand, meets the same later formulas on both sides.
    js.evaluate(markdownMathBundle());
    const platform::JavaScriptValue render = js.global("tovuMath");
    std::size_t same = 0;
    for (std::size_t i = 0; i < formulas().size(); ++i) {
        // These arguments must stay the same as those in run.js, the rule for displayed formulas
        // included, or the drawings differ for reasons that have nothing to do with the script
        // engine.
        const auto answer = js.call(
            render, {js.string(formulas()[i]), js.boolean(i % 3 == 0), js.number(16), js.number(8), js.number(100000)});
        const auto svg = answer.property("svg"), error = answer.property("error");
        // JSON.stringify leaves out undefined properties, so an answer may lack svg or error. The
        // default \"(none)\" then makes a formula that draws here but fails in Node show up as a
        // plain difference.
        const nlohmann::json& expected = fromNode[i];
        if (svg.isString()) {
            EXPECT_EQ(svg.toString(), expected.value("svg", std::string("(none)"))) << formulas()[i];
        } else {
            EXPECT_EQ(error.toString(), expected.value("error", std::string("(none)"))) << formulas()[i];
        }
        // The whole conditional is added, 1 for a match and 0 otherwise.
        same += svg.isString() ? svg.toString() == expected.value("svg", std::string())
                               : error.toString() == expected.value("error", std::string());
    }
    // The checks in the loop name each formula that differs; this one tells in a single line how
    // many of the 200 agree.
    EXPECT_EQ(same, formulas().size());
}

}  // namespace
}  // namespace tovu
