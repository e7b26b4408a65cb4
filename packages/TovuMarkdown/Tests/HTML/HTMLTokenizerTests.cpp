/*
 * Checks the tokenizer that turns HTML into text, open and close tokens and picks out the page's
 * title. Most tests scan with the options of a page and compare whole token lists; the others
 * cover the callback form, long runs decoded in pieces, and cancellation. The options decide which
 * attributes are kept and how references in text and values are decoded.
 */
#include "TovuMarkdown/HTML/HTMLTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace tovu::html {

// Found by GoogleTest next to the type, so that a failed comparison shows the tokens.
void PrintTo(const HTMLToken& token, std::ostream* out) {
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

// The web page reader's reading: the attributes it looks at, references read as a page's.
const std::unordered_set<std::string_view> pageAttributes{"href",   "src",         "data-src", "alt",
                                                          "hidden", "aria-hidden", "role",     "start"};
// Built from the set above when the program starts, so it must stay below it: objects in one
// source file are initialized in the order they are written.
const HTMLTokenizer::Options page{pageAttributes, HTMLEntities::Reading::page};

HTMLTokenizer::Scan scanned(std::string_view html) { return HTMLTokenizer::scan(html, page); }

// A "<" starts a tag just when a letter, or "/" and a letter, follows, so "1<2", "</ p>" and
// "</3>" stay text. Names come out in lower case, attributes outside the kept set are dropped, and
// the first of two equal attributes wins. An unquoted value takes the slash, so "<a href=/x/>" is
// not self-closing. Input that ends inside a tag still yields it, while an unclosed comment
// swallows the rest.
TEST(HTMLTokenizer, CutsMarkupIntoTokens) {
    // The content of script, style and textarea yields no tokens, and "</scripts>" does not end a
    // script because the name must match in full. After the self-closing "<script src=x />" the
    // text is read as usual. A CDATA section is skipped up to its first ">", which leaves "y]]>t"
    // as text.
    const struct {
        // A std::string and not a char pointer, since one case holds NUL bytes.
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
        EXPECT_EQ(scanned(test.html).tokens, test.tokens) << test.html;
    }
}

// A script's end as browsers find it: inside a "<!--" run, a "<script" start makes the next end
// tag part of the script, until "-->" ends the run.
TEST(HTMLTokenizer, FollowsTheEscapedStatesOfScripts) {
    const Tokens script{HTMLToken::open("script"), HTMLToken::close("script")};
    // Copies the pair of script tokens and adds the text expected after them, which shows where
    // the script was found to end.
    const auto then = [&](const char* text) {
        Tokens tokens = script;
        tokens.push_back(HTMLToken::text(text));
        return tokens;
    };
    // In the first case the inner "<script>" claims the first end tag, "-->" ends the run, and the
    // next end tag closes the script. "<!-->" and "<!--->" open and end a run at once. "<scripts>"
    // is not a script start, and without "<!--" a "<script>" inside has no effect. In the last
    // case the one end tag is claimed by the inner start, so the script never closes and "tail" is
    // lost with it.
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
        EXPECT_EQ(scanned(test.html).tokens, test.tokens) << test.html;
    }
}

// Runs of white space shrink to one space and the ends are trimmed, with no-break and em spaces
// counted as white space. A title left empty by this is passed over for the next. Tags inside a
// title are text, and an unclosed title runs to the end of the input.
TEST(HTMLTokenizer, TakesTheFirstNonEmptyTitle) {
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
        EXPECT_EQ(scanned(test.html).title, test.title) << test.html;
    }
}

// Handed over one at a time, the tokens are the listed ones; a reader's document reading decodes
// its text and values as a note's.
TEST(HTMLTokenizer, StreamsTheSameTokensAndDecodesInTheReadersReading) {
    const std::string html = "<p title=x HREF='a&amp;b'>&nbsp;&#128;<!-- c --><b>t</b><script>x</script>";
    Tokens streamed;
    // With a callback the tokens are handed over and the title is what the call returns.
    const auto title =
        HTMLTokenizer::scan(html, page, [&](HTMLToken&& token) { streamed.push_back(std::move(token)); });
    EXPECT_EQ(streamed, scanned(html).tokens);
    EXPECT_EQ(title, std::nullopt);

    const std::unordered_set<std::string_view> kept{"title"};
    const auto document = HTMLTokenizer::scan(html, {kept, HTMLEntities::Reading::document}).tokens;
    // The same input under other options: "title" is now kept and HREF dropped.
    ASSERT_GE(document.size(), 2u);
    EXPECT_EQ(document[0], HTMLToken::open("p", {{"title", "x"}}));
    EXPECT_EQ(document[1], HTMLToken::text("\u00A0\u20AC"));
    // The page reading of the same text: the no-break space became a plain one, and 128 stayed
    // U+0080 where the document reading gave the euro sign.
    EXPECT_EQ(streamed[1], HTMLToken::text(" \u0080"));
}

// A page's run of megabytes is decoded in pieces, so that a stop is seen inside it: each piece cut
// where the decoding comes out as in one, whatever straddles the cut (a reference, a character, a
// cut character). A stop before the scan ends it at once.
TEST(HTMLTokenizer, DecodesALongRunInPiecesAsInOneAndStopsInside) {
    const std::string_view straddling[] = {"&amp;",   "&amp",   "&ampx",      "&#x1F600;",    "&#65",
                                           "\u00E9",  "\u20AC", "\U0001F600", "\xF0\x9F\x98", "\x80\x80\x80\x80",
                                           "\xE2\x82"};
    for (const std::string_view motif : straddling) {
        // Moves the start of the motif from 40 bytes before the 65,536 mark to 4 after it, so that
        // a cut there falls before, inside and behind it. At offset 65,532, for example,
        // "&#x1F600;" has "&#x1" before the mark and "F600;" after it.
        for (std::size_t offset = 65'536 - 40; offset <= 65'536 + 4; ++offset) {
            std::string run(offset, 'a');
            // What follows a reference without ";" can decide how it is read, as with "&copy 2026"
            // and "&copy2026", so a cut right behind one must not hide the next bytes.
            run.append(motif).append(100, 'b');
            const std::string expected = HTMLEntities::decode(run, HTMLEntities::Reading::page);
            // The same run is put in an attribute value and in text, so both ways of decoding are
            // tested.
            const auto tokens = scanned("<img alt=\"" + run + "\">" + run).tokens;
            ASSERT_EQ(tokens.size(), 2u);
            const auto alt = tokens[0].attributes.find("alt");
            ASSERT_NE(alt, tokens[0].attributes.end());
            // Compared by hand, because a failed EXPECT_EQ would print strings of 65,000
            // characters. The break goes on to the next motif.
            if (alt->second != expected || tokens[1].content != expected) {
                ADD_FAILURE() << "motif " << ::testing::PrintToString(std::string(motif)) << " at " << offset;
                break;
            }
        }
    }

    // Cancelled before the scan begins, so each input below has to notice it and throw.
    platform::CancellationToken stopped;
    stopped.cancel();
    const auto ignored = [](HTMLToken&&) {};
    std::string endTags;
    for (int i = 0; i < 10'000; ++i) endTags += "</b";
    // Four kinds of long run: plain text, false end tags in a textarea, the same inside a script's
    // "<!--" run, and a title of nothing but spaces.
    for (const std::string& html : {"<p>" + std::string(200'000, 'a'), "<textarea>" + endTags, "<script><!--" + endTags,
                                    "<title>" + std::string(200'000, ' ')}) {
        EXPECT_THROW(HTMLTokenizer::scan(html, page, ignored, stopped), platform::CancellationError)
            << html.substr(0, 12);
    }
}

}  // namespace
}  // namespace tovu::html
