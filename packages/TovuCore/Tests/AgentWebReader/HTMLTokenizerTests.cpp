/*
 * Checks the tokenizer and the reference decoder against tables of short inputs with their exact
 * results. HTMLTokenizer::scan returns the tokens and the page title together, and separate tests
 * look at each. Expected tokens are built with the text, open and close helpers of HTMLToken and
 * compared as whole vectors, so an extra, missing or split token fails. The tables double as a
 * description of how malformed markup is read.
 */
#include "TovuCore/AgentWebReader/HTMLTokenizer.h"

#include "TovuCore/AgentWebReader/HTMLEntities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::webpage {

// Found by GoogleTest next to the type, so that a failed comparison shows the tokens.
void PrintTo(const HTMLToken& token, std::ostream* out) {
    // Stays outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup
    // in the token's own namespace. A self-closing br prints as "open(br /)", a link as "open(a
    // href=/x)".
    switch (token.kind) {
        case HTMLToken::Kind::text:
            *out << "text(" << token.content << ")";
            break;
        case HTMLToken::Kind::open:
            *out << "open(" << token.name;
            for (const auto& [name, value] : token.attributes) *out << " " << name << "=" << value;
            *out << (token.selfClosing ? " /)" : ")");
            break;
        case HTMLToken::Kind::close:
            *out << "close(" << token.name << ")";
            break;
    }
}

namespace {

using Tokens = std::vector<HTMLToken>;

// Tag and attribute names come out in lower case, the first of two equal attributes wins, and some
// attributes, such as class, are dropped. A "<" that starts no tag stays in the surrounding text
// as one token, while a tag cut off by the end of the input still counts. The contents of script,
// style and textarea give no text token, and a self-closing script has no contents to skip.
TEST(HTMLTokenizer, CutsMarkupIntoTokens) {
    const struct {
        // A std::string, unlike the const char* of the other tables, because the last row holds
        // NUL bytes. Its length, 12, is given explicitly since a construction from the pointer
        // alone would stop at the first NUL.
        std::string html;
        Tokens tokens;
    } cases[] = {
        {"", {}},
        {"a < b", {HTMLToken::text("a < b")}},
        {"1<2 and x<=y", {HTMLToken::text("1<2 and x<=y")}},
        {"a<b>c", {HTMLToken::text("a"), HTMLToken::open("b"), HTMLToken::text("c")}},
        {"<DIV Class=x HREF='/A'>T</DIV>",
         {HTMLToken::open("div", {{"href", "/A"}}), HTMLToken::text("T"), HTMLToken::close("div")}},
        {"<br/><br /><a href=/x/>",
         {HTMLToken::open("br", {}, true), HTMLToken::open("br", {}, true), HTMLToken::open("a", {{"href", "/x/"}})}},
        {"<a href=\"?a=1&amp;b=2\" hidden>", {HTMLToken::open("a", {{"href", "?a=1&b=2"}, {"hidden", ""}})}},
        {"<img alt = \"one\" alt=two src=>", {HTMLToken::open("img", {{"alt", "one"}, {"src", ""}})}},
        {"<a = href=x>", {HTMLToken::open("a", {{"href", "x"}})}},
        {"<a href=\"never closed>text", {HTMLToken::open("a", {{"href", "never closed>text"}})}},
        {"x<p", {HTMLToken::text("x"), HTMLToken::open("p")}},
        {"x</p", {HTMLToken::text("x"), HTMLToken::close("p")}},
        {"x</ p>y</3>", {HTMLToken::text("x</ p>y</3>")}},
        {"</Span foo>", {HTMLToken::close("span")}},
        {"<script>if (a < b && c) x = '</scripts>';</script>after",
         {HTMLToken::open("script"), HTMLToken::close("script"), HTMLToken::text("after")}},
        {"<STYLE>p>a{}</style >b", {HTMLToken::open("style"), HTMLToken::close("style"), HTMLToken::text("b")}},
        {"<script src=x />after", {HTMLToken::open("script", {{"src", "x"}}, true), HTMLToken::text("after")}},
        {"<textarea><b>not bold", {HTMLToken::open("textarea")}},
        {"<!-- c -->text", {HTMLToken::text("text")}},
        {"kept<!-- never closed <p>lost", {HTMLToken::text("kept")}},
        {"<!DOCTYPE html><?xml x?><![CDATA[x>y]]>t", {HTMLToken::text("y]]>t")}},
        {"kept<!DOCTYPE", {HTMLToken::text("kept")}},
        {"a<", {HTMLToken::text("a<")}},
        {"\xC3(<b>", {HTMLToken::text("\xEF\xBF\xBD("), HTMLToken::open("b")}},
        {std::string("a\0b<p x=\"\0\">", 12), {HTMLToken::text("ab"), HTMLToken::open("p")}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(HTMLTokenizer::scan(test.html).tokens, test.tokens) << test.html;
    }
}

// A script's end as browsers find it: inside a "<!--" run, a "<script" start makes the next end
// tag part of the script, until "-->" ends the run.
TEST(HTMLTokenizer, FollowsTheEscapedStatesOfScripts) {
    // The script's own text never becomes a token, so most rows expect just this pair and then the
    // text behind the true end tag.
    const Tokens script{HTMLToken::open("script"), HTMLToken::close("script")};
    const auto then = [&](const char* text) {
        Tokens tokens = script;
        tokens.push_back(HTMLToken::text(text));
        return tokens;
    };
    // In the first row the inner "<script>" uses up the first end tag, "-->" closes the run, and
    // the second end tag ends the script. "<scripts>" is a different name and uses up nothing, nor
    // does a "<script>" outside a "<!--" run. In the last row the only end tag is used up, so the
    // script takes the rest of the page and no close token follows.
    const struct {
        const char* html;
        Tokens tokens;
    } cases[] = {
        {"<script><!-- <script> X </script> still? --></script>after", then("after")},
        {"<script><!-- x </script>y", then("y")},
        {"<script><!--> </script>z", then("z")},
        {"<script><!---> </script>z", then("z")},
        {"<script>a<!-- b -- c</script>d", then("d")},
        {"<script><!--<scripts></script>e", then("e")},
        {"<SCRIPT><!-- <Script/> </SCRIPT> --></SCRIPT>ok", then("ok")},
        {"<script>x --> <script></script>f", then("f")},
        {"<script><!-- <script></script> --> tail", {HTMLToken::open("script")}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(HTMLTokenizer::scan(test.html).tokens, test.tokens) << test.html;
    }
}

TEST(HTMLTokenizer, TakesTheFirstNonEmptyTitle) {
    // References are decoded before white space is trimmed and collapsed, and the no-break space
    // and U+2003 count as white space. A title of nothing but spaces is passed over for a later
    // one, even in the body. Tags inside a title are plain characters, and a page without a usable
    // title gives nullopt, not an empty string.
    const struct {
        const char* html;
        std::optional<std::string> title;
    } cases[] = {
        {"<title> Hello&nbsp;  World </title><title>Second</title>", "Hello World"},
        {"<title> \n </title><p>x<title>Later\xE2\x80\x83one</title>", "Later one"},
        {"<title>a<b>c</b>", "a<b>c</b>"},
        {"<p>no title", std::nullopt},
        {"<title/>x", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(HTMLTokenizer::scan(test.html).title, test.title) << test.html;
    }
}

TEST(HTMLEntities, DecodesReferences) {
    // Names are case-sensitive. Some, like amp and copy, work without a semicolon, but not when a
    // digit follows, so "&copy2026" stays as it is; hellip needs its semicolon. Zero, surrogates
    // and numbers past 0x10FFFF give U+FFFD. That holds up to 4294967295, the largest 32-bit
    // value; one more no longer fits and the text is left alone. A byte that is not valid UTF-8
    // also becomes U+FFFD.
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&amp", "&"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"a&nbsp;b&shy;c&zwj;d&ensp;e", "a bcd e"},
        {"&hellip", "&hellip"},
        {"&hellip;", "\xE2\x80\xA6"},
        {"&copy2026", "&copy2026"},
        {"&copy 2026", "\xC2\xA9 2026"},
        {"&AMP;", "&AMP;"},
        {"&#x41;&#X41&#65;&#65", "AAAA"},
        {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#150;", "\xC2\x96"},
        {"&#;&#x;&#xZ", "&#;&#x;&#xZ"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#4294967295;", "\xEF\xBF\xBD"},
        {"&", "&"},
        {"&&amp;", "&&"},
        {"\xFF&amp;", "\xEF\xBF\xBD&"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(HTMLEntities::decode(test.text), test.decoded) << test.text;
    }
}

TEST(HTMLEntities, LooksNoFurtherThanThirtyThreeBytesPastTheAmpersand) {
    // "&#x" and 28 zeros leave "41;" inside the window; one more zero pushes the ";" out of it,
    // and one more still cuts the digits to "4".
    EXPECT_EQ(HTMLEntities::decode("&#x" + std::string(28, '0') + "41;."), "A.");
    // "#x", 29 zeros and "41" fill the 33 bytes exactly, so the number is still 0x41 and the
    // semicolon remains as text.
    EXPECT_EQ(HTMLEntities::decode("&#x" + std::string(29, '0') + "41;."), "A;.");
    // Here "4" is the 33rd byte, so the value is 4 and "1;." remains. The expected string is split
    // in two because a hex escape takes every hex digit after it: "\x041" would be a single
    // character.
    EXPECT_EQ(HTMLEntities::decode("&#x" + std::string(30, '0') + "41;."),
              "\x04"
              "1;.");
}

}  // namespace
}  // namespace tovu::webpage
