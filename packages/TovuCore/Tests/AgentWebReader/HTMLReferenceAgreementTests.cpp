/*
 * Compares HTMLEntities and HTMLTokenizer with a Python script, html_reference.py, which serves as
 * the independent reference. A test writes what the C++ code produced as tab-separated lines, and
 * pythonDisagreements puts them in a file, runs the script over it in the mode named, and returns
 * its output. Empty output means agreement, so the tests compare it with "". Text that could hold
 * tabs or newlines goes through hex first, which keeps the line format intact. Running these tests
 * needs python3 on the path.
 */
#include "TovuCore/AgentWebReader/HTMLMarkdown.h"
#include "TovuMarkdown/HTML/HTMLEntities.h"
#include "TovuMarkdown/HTML/HTMLTokenizer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu::html {
namespace {

// The web reader's reading of references.
constexpr auto pageReading = HTMLEntities::Reading::page;

// Two lowercase digits a byte, so "A\n" becomes "410a". The loop variable is unsigned because a
// plain char may be negative for bytes from 0x80 up, and the shifted value would then index before
// the digits.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// What the Python reference says about `lines`: empty when it agrees with every one.
std::string pythonDisagreements(const char* mode, const std::string& lines) {
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "input.txt", lines);
    const auto script = testing::sourceRoot() / "packages/TovuCore/Tests/AgentWebReader/html_reference.py";
    // Standard error is joined to the output, so a Python traceback also makes the result
    // non-empty and appears in the failure message.
    const auto result = testing::runCommand("python3 '" + script.string() + "' " + mode + " '" +
                                            (folder / "input.txt").string() + "' 2>&1");
    EXPECT_TRUE(result.succeeded) << result.output;
    return result.output;
}

TEST(HTMLReferenceAgreement, NamedReferencesGiveThePythonTable) {
    std::string lines;
    for (const auto& [name, text] : HTMLEntities::named()) {
        lines +=
            std::string(name) + "\t" + hex(HTMLEntities::decode("&" + std::string(name) + ";", pageReading)) + "\n";
    }
    // Pins the size of the table: adding or removing a name means changing this number too.
    EXPECT_EQ(HTMLEntities::named().size(), 147u);
    EXPECT_EQ(pythonDisagreements("entities", lines), "");
}

TEST(HTMLReferenceAgreement, NumericReferencesDecodeAsPythonDoesOutsideTheWindowsRange) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t value = 0; value < 0x800; ++value) values.push_back(value);
    // Steps of 997 sample the rest of the range without making the input huge. The last step lands
    // on 1113703, still below 0x10FFFF, so values beyond the last code point come only from the
    // list that follows, along with the edges of the surrogate range.
    for (std::uint32_t value = 0x800; value <= 0x110010; value += 997) values.push_back(value);
    for (std::uint32_t value : {0xD7FFu, 0xD800u, 0xDFFFu, 0xE000u, 0xFFFDu, 0x10FFFFu, 0x110000u, 0xFFFFFFFFu})
        values.push_back(value);
    std::string lines;
    for (const std::uint32_t value : values) {
        // HTML parsers replace these 32 numbers with Windows-1252 characters, 150 with an en dash
        // for example, so they are left out of the comparison.
        if (value >= 128 && value <= 159) continue;
        // Three spellings of each number: 65 gives "&#65;", "&#x41" and "&#x41;". The middle one
        // checks a reference that the end of the input closes instead of a semicolon.
        for (const std::string& reference :
             {"&#" + std::to_string(value) + ";", fmt::format("&#x{:X}", value), fmt::format("&#x{:x};", value)}) {
            lines += hex(reference) + "\t" + hex(HTMLEntities::decode(reference, pageReading)) + "\n";
        }
    }
    EXPECT_EQ(pythonDisagreements("numeric", lines), "");
}

// A well-formed page of random elements, attributes, references, comments and raw-text elements.
std::string generatedPage(std::mt19937& random) {
    // Works on arrays and vectors alike, as std::size takes both. The list must not be empty,
    // since its size is the divisor.
    const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    static const char* const elements[] = {"div", "p", "a", "b", "span", "ul", "li", "h2", "em", "td"};
    static const char* const voids[] = {"br", "img", "hr", "input"};
    static const char* const attributeNames[] = {"href", "src",    "data-src",    "alt",   "class", "id",
                                                 "role", "hidden", "aria-hidden", "start", "Title"};
    static const char* const words[] = {"alpha", "Beta",   "x",     "42",   "a.b", "well,",
                                        "so;",   "& more", "1 < 2", "x<=y", "   ", "\n"};
    std::vector<std::string> references;
    for (const auto& [name, text] : HTMLEntities::named()) references.push_back("&" + std::string(name) + ";");
    // The last three have no semicolon and carry their own space. Without it a following word
    // could join the reference: "&#233" and then "42" would read as number 23342.
    for (const char* reference : {"&#65;", "&#x263A;", "&#233 ", "&amp ", "&lt "}) references.push_back(reference);

    const auto text = [&] {
        std::string run;
        for (int count = 1 + static_cast<int>(random() % 4); count > 0; --count) {
            run += random() % 3 == 0 ? references[random() % references.size()] : std::string(pick(words));
            if (random() % 2) run += " ";
        }
        return run;
    };
    // Up to three attributes, whose names may repeat or, like "Title", hold a capital. They come
    // with no value, in either kind of quotes, or bare. No word or reference contains a literal
    // quote character, so a quoted value ends where it is meant to.
    const auto attributes = [&] {
        std::string out;
        for (int count = static_cast<int>(random() % 4); count > 0; --count) {
            out += " ";
            out += pick(attributeNames);
            switch (random() % 4) {
                case 0:
                    break;
                case 1:
                    out += "=\"" + text() + "\"";
                    break;
                case 2:
                    out += "='" + text() + "'";
                    break;
                default:
                    out += "=v" + std::to_string(random() % 100);
                    break;
            }
        }
        return out;
    };

    std::string page = "<!DOCTYPE html><html><head><title>" + text() + "</title>";
    page += "<style>p > a { content: \"<&amp;>\" }</style></head><body>";
    // The elements still open, innermost last. End tags are taken only from its back, which keeps
    // the nesting well formed.
    std::vector<std::string> open;
    for (int step = 0; step < 300; ++step) {
        // Of nine equal draws two open an element and one closes one, so the stack tends to grow.
        // Draws 6 to 8 fall to the default and add text.
        switch (random() % 9) {
            case 0:
            case 1: {
                const std::string name = pick(elements);
                page += "<" + name + attributes() + ">";
                open.push_back(name);
                break;
            }
            case 2:
                if (!open.empty()) {
                    page += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 3:
                page += "<" + std::string(pick(voids)) + attributes() + (random() % 2 ? "/>" : " />");
                break;
            case 4:
                page += "<!-- a comment with <b> and &amp; -->";
                break;
            case 5:
                // Holds a "<", an end tag of another element and a reference, none of which may
                // end the script or be decoded as page text.
                page += "<script>if (a < b && c > d) { s = \"</p>\" + '&amp;'; }</script>";
                break;
            default:
                page += text();
                break;
        }
    }
    // Closes what the steps left open, innermost first.
    while (!open.empty()) {
        page += "</" + open.back() + ">";
        open.pop_back();
    }
    return page + "</body></html>";
}

TEST(HTMLReferenceAgreement, TokensEqualPythonParserEventsOnGeneratedPages) {
    // A fixed seed makes a failure repeatable. The one generator runs on through all 60 pages, so
    // they differ from each other.
    std::mt19937 random(20261227);
    std::string lines;
    for (int page = 0; page < 60; ++page) {
        const std::string html = generatedPage(random);
        // The page travels with its tokens: this line carries the source, and the T, C and O lines
        // up to the next PAGE are what the tokenizer made of it.
        lines += "PAGE\t" + hex(html) + "\n";
        for (const HTMLToken& token : HTMLTokenizer::scan(html, HTMLMarkdown::tokenizing()).tokens) {
            switch (token.kind) {
                case HTMLToken::Kind::text:
                    lines += "T\t" + hex(token.content) + "\n";
                    break;
                case HTMLToken::Kind::close:
                    lines += "C\t" + token.name + "\n";
                    break;
                case HTMLToken::Kind::open:
                    lines += "O\t" + token.name + "\t" + (token.selfClosing ? "1" : "0");
                    // An empty value is written as "-", which hex can never produce, so the field
                    // is not left blank.
                    for (const auto& [name, value] : token.attributes)
                        lines += "\t" + name + "\t" + (value.empty() ? "-" : hex(value));
                    lines += "\n";
                    break;
            }
        }
    }
    EXPECT_EQ(pythonDisagreements("tokens", lines), "");
}

}  // namespace
}  // namespace tovu::html
