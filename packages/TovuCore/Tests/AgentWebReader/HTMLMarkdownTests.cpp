#include "TovuCore/AgentWebReader/HTMLMarkdown.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/StopLatency.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>

namespace tovu {
namespace {

const platform::URL base = *platform::URL::parse("https://example.org/docs/page.html");

std::string markdown(const std::string& html) { return HTMLMarkdown::convert(html, base).markdown; }

TEST(HTMLMarkdown, RendersBlocksAndInlineElements) {
    const struct {
        const char* html;
        const char* markdown;
    } cases[] = {
        // Paragraphs and emphasis.
        {"<p>a <b>bold</b> word</p><p>next</p>", "a **bold** word\n\nnext"},
        {"<p><strong>end </strong>x</p>", "**end** x"},
        {"<p>a<em> </em>b<i></i></p>", "a b"},
        {"<p><b>one <i>two</b> three</i></p>", "**one *two*** three"},
        {"<p><code>x</code> and <del>gone</del> <kbd>K</kbd></p>", "`x` and ~~gone~~ `K`"},
        {"<div><b>spans<p>two blocks</b></p></div>", "**spans**\n\n**two blocks**"},
        {"</b></a></pre></td></tr></table>text", "text"},
        // Headings and breaks.
        {"<h2>Title<br>more</h2><p>x</p>", "## Title more\n\nx"},
        {"<p>one  <br>two<br><br>three</p>", "one\ntwo\n\nthree"},
        {"<p><br>x</p><hr><p>y</p>", "x\n\n---\n\ny"},
        {"<h3>   </h3><p>after</p>", "after"},
        // Lists.
        {"<ul><li>a</li><li>b</li></ul><p>after</p>", "- a\n- b\n\nafter"},
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>", "- a\n  - b\n    - c"},
        {"<ol start=3><li>x</li><li>y</li></ol>", "3. x\n4. y"},
        {"<ol start=x><li>x</li></ol><ol start=-2><li>y</li></ol>", "1. x\n\n-2. y"},
        {"<ol><li>line<br>two<p>later block</p></li></ol>", "1. line\n   two\n  later block"},
        {"<li>stray item</li>", "- stray item"},
        // Quotations.
        {"<blockquote><p>one</p><p>two</p></blockquote>", "> one\n\n> two"},
        {"<blockquote>a<br><br>b</blockquote>", "> a\n>\n> b"},
        {"<blockquote><blockquote>deep</blockquote></blockquote></blockquote></blockquote><p>out</p>",
         "> > deep\n\nout"},
        // Preformatted text.
        {"<pre>\n  let x = 1\n\n  <b>y</b> <a href=\"/z\">z</a>\n</pre>", "```\n  let x = 1\n\n  y z\n```"},
        {"<pre> \n </pre><p>x</p>", "x"},
        {"<ul><li><pre>a\n\nb</pre></li></ul>", "- ```\n  a\n  \n  b\n  ```"},
        {"<pre>unclosed <pre>inner", "```\nunclosed \ninner\n```"},
        // Links and images.
        {"<p><a href=\"../x?q=1\">a  link</a>.</p>", "[a link](https://example.org/x?q=1)."},
        {"<p>go <a href=/y> here </a>now</p>", "go [here](https://example.org/y) now"},
        {"<a href=\"https://a.b/\">https://a.b/</a>", "https://a.b/"},
        {"<a>no address</a> <a href=\"#top\">top</a> <a href=\"javascript:x()\">js</a> <a href=\"file:///etc\">f</a>",
         "no address top js f"},
        {"<a href=\"mailto:me@example.org\">mail</a>", "[mail](mailto:me@example.org)"},
        {"<a href=\"/a\"><img alt=\"Logo\" src=\"l.png\"></a>",
         "[![Logo](https://example.org/docs/l.png)](https://example.org/a)"},
        {"x<img src=a.png>y<img alt=\" \" src=b.png>", "xy"},
        {"a <img alt=\"two\nlines\" src=/i.png>", "a ![two lines](https://example.org/i.png)"},
        {"<img alt=\"pic\" src=\"javascript:x\" data-src=\"/real.png\">", "![pic](https://example.org/real.png)"},
        {"<a href=/a></a><a href=/b> </a>", ""},
        // Tables.
        {"<table><tr><th>a</th><th>b</th></tr><tr><td>1|2</td></tr><tr><td>x</td><td>y</td></tr></table>",
         "| a | b |\n| --- | --- |\n| 1\\|2 |  |\n| x | y |"},
        {"<table><tr><td>one</td></tr><tr><td></td></tr><tr><td>two</td></tr></table>", "one\n\ntwo"},
        {"<table><tr><td>outer <table><tr><td>in</td><td>ner</td></tr></table></td><td>b</td></tr></table>",
         "| outer in ner | b |\n| --- | --- |"},
        {"<table><tr><td><p>para</p><p>two</p></td><td>x<br>y</td></tr>", "| para two | x y |\n| --- | --- |"},
        // Tables in tables are their cells' text, at every depth, closed or left open.
        {"<table><tr><td>a<table><tr><td>b<table><tr><td>c</td><td></td><td>d</td></tr></table>e</td></tr>"
         "<tr><td>f</td></tr></table>g</td><td>h</td></tr></table><p>after</p>",
         "| a b c d e f g | h |\n| --- | --- |\n\nafter"},
        {"<table><tr><td>a<table><tr><td><b>b</b><table><tr><td>c<tr><td>d", "a **b** c d"},
        {"<table><tr><td>x</td><td>a<table><tr><td>b</td></tr></table></td></tr><tr><td>y</td></tr></table>",
         "| x | a b |\n| --- | --- |\n| y |  |"},
        {"<td>cell</td><tr>row", "cellrow"},
        // Dropped elements.
        {"<nav>menu</nav><p>kept</p><footer>f</footer><aside>a</aside><button>b</button>", "kept"},
        {"<div hidden><p>secret<div>x</div></p></div><p aria-hidden=\"true\">no</p><p aria-hidden=\"false\">yes</p>",
         "yes"},
        {"<p>a<svg><svg></svg>inside</svg>b<iframe src=x></iframe><video/>c</p>", "abc"},
        {"<p>x<img hidden alt=a src=/a.png>y<br hidden>z</p>", "xyz"},
        // Content ranges.
        {"<p>outside</p><main><p>inside</p></main>", "inside"},
        {"<div role=\"main\">r<div>nested</div></div><main>m</main>", "r\n\nnested"},
        {"<article>one</article><article>two</article>", "one\n\ntwo"},
        {"<header>h</header><article>only</article>", "only"},
        {"<p>nothing</p><main hidden><p>hidden main</p></main>", ""},
        {"<article>a<main>m</main>b</article>", "m"},
        {"<article>a</article><p>between</p><main>m</main><p>after</p>", "m"},
        {"<main>m<article>x</article></main><article>y</article>", "m\n\nx"},
        {"<article>one</article><p>after</p>", "one"},
        {"<article>one</article><p>mid</p><article>two</article><p>end</p>", "one\n\nmid\n\ntwo\n\nend"},
        {"<article>out<article>in</article>still</article>", "out\n\nin\n\nstill"},
        {"<main/>rest<p>p</p>", "rest\n\np"},
        {"<p>before</p><main>unclosed<p>p</p>", "unclosed\n\np"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(markdown(test.html), test.markdown) << test.html;
    }
}

TEST(HTMLMarkdown, KeepsTheTitleAndResolvesWithoutABase) {
    const auto document =
        HTMLMarkdown::convert("<title>T</title><a href=\"/rel\">r</a> <a href=\"https://x.y/\">abs</a>", std::nullopt);
    EXPECT_EQ(document.title, "T");
    EXPECT_EQ(document.markdown, "r [abs](https://x.y/)");
}

TEST(HTMLMarkdown, FindsATitleThatComesAfterTheMainContent) {
    const auto document = HTMLMarkdown::convert("<main>m</main><p>x</p><title>Late</title>", std::nullopt);
    EXPECT_EQ(document.title, "Late");
    EXPECT_EQ(document.markdown, "m");
}

TEST(HTMLMarkdown, OrderedListCounterStopsAtTheLargestNumber) {
    EXPECT_EQ(markdown("<ol start=9223372036854775806><li>a<li>b<li>c</ol>"),
              "9223372036854775806. a\n9223372036854775807. b\n9223372036854775807. c");
    EXPECT_EQ(markdown("<ol start=9223372036854775808><li>a</ol>"), "1. a");
}

TEST(HTMLMarkdown, DeepNestingStopsGrowingThePrefixes) {
    std::string lists;
    std::string quotes;
    for (int level = 0; level < 40; ++level) {
        lists += "<ul><li>x";
        quotes += "<blockquote>";
    }
    const std::string listMarkdown = markdown(lists);
    const std::string deepest = listMarkdown.substr(listMarkdown.rfind('\n') + 1);
    EXPECT_EQ(deepest, std::string(30, ' ') + "- x");
    const std::string quoteMarkdown = markdown(quotes + "q");
    std::string expected;
    for (int level = 0; level < 16; ++level) expected += "> ";
    EXPECT_EQ(quoteMarkdown, expected + "q");
}

TEST(HTMLMarkdown, ManyShortMarksStayLinear) {
    // Closing a mark by rewriting the whole paragraph text would make 60,000 of them in one paragraph
    // take minutes.
    std::string html = "<p>";
    for (int index = 0; index < 30000; ++index) html += "<b>w</b> <a href=\"/l\">l</a> ";
    const auto started = std::chrono::steady_clock::now();
    const std::string result = markdown(html + "</p>");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result.starts_with("**w** [l](https://example.org/l) **w**")) << result.substr(0, 80);
    EXPECT_LT(elapsed, testing::scaled(std::chrono::seconds(5)));
}

// Counts the occurrences of `part` in `text`.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string text;
    text.reserve(unit.size() * times);
    for (std::size_t index = 0; index < times; ++index) text += unit;
    return text;
}

// Tables nested in each other's cells, left open; the same, closed (with a paragraph after); and
// paragraphs that each leave a bold open, then a link.
std::string nestedOpenTables(std::size_t depth) { return repeated("<table><tr><td>c", depth); }
std::string nestedClosedTables(std::size_t depth) {
    return nestedOpenTables(depth) + repeated("</td></tr></table>", depth) + "<p>after</p>";
}
std::string repeatedUnclosedInline(std::size_t paragraphs) {
    return repeated("<p><b>Note: text</p>", paragraphs) + "<p>See <a href=\"/x\">the link</a>.</p>";
}

TEST(HTMLMarkdown, LinksDoNotNestAndOpenMarksStayBounded) {
    const struct {
        std::string html;
        std::string markdown;
    } cases[] = {
        // A link start ends the open link; emphasis inside it goes on after it.
        {"<a href=/x>one<a href=/y>two", "[one](https://example.org/x)[two](https://example.org/y)"},
        {"<ul><li><a href=/p>a<li><a href=/p>b</ul>", "- [a](https://example.org/p)\n- [b](https://example.org/p)"},
        {"<p><a href=/x><b>bold <a href=/y>more</b> after</a></p>",
         "[**bold**](https://example.org/x) **[more](https://example.org/y)** after"},
        // A fourth identical open mark, and a thirteenth open emphasis, write nothing, and their
        // ends close nothing; an emphasis inside one of the same marker writes no marker again.
        {repeated("<i>", 12) + "<b>x</b>y" + repeated("</i>", 12) + "z", "***x**y*z"},
        {repeated("<b><i><s><code>", 3) + "<b>x</b>y" + repeated("</code></s></i></b>", 3) + "z", "***~~`xy`~~***z"},
        {"<b><b>in</b> out</b> plain", "**in out** plain"},
        // However many marks are open, a link keeps its address.
        {repeated("<b><i><s><code>", 4) + "<a href=/l>link</a>", "***~~`[link](https://example.org/l)`~~***"},
        {repeated("<p><b>Note: text</p>", 12) + repeated("<p>more</p>", 40) + "<p>See <a href=\"/x\">the link</a>.</p>",
         repeated("**Note: text**\n\n", 12) + repeated("**more**\n\n", 20) + repeated("more\n\n", 20) +
             "See [the link](https://example.org/x)."},
        // A mark open across blocks is written in at most 32 of them.
        {"<b>" + repeated("<p>w</p>", 34), repeated("**w**\n\n", 32) + "w\n\nw"},
    };
    for (const auto& test : cases) EXPECT_EQ(markdown(test.html), test.markdown) << test.html;
}

// Whatever inline tags a page leaves open before it, and however many, a link is written with its
// address: in the same paragraph, in a later one, and inside other emphasis.
TEST(HTMLMarkdown, EveryLinkKeepsItsAddressAfterUnclosedInlineTags) {
    const std::string link = "<a href=\"/x\">the link</a>";
    const std::string opens[] = {
        "<b>", "<i>", "<strong>", "<em>", "<code>", "<s>", "<del>", "<kbd>", "<b><i><s><code><em><strong><del><tt>"};
    for (const auto& open : opens) {
        for (const std::size_t times : {1, 12, 13, 40}) {
            const std::string pages[] = {
                repeated(open, times) + "<p>See " + link + ".</p>",
                repeated("<p>" + open + "Note: text</p>", times) + "<p>See " + link + ".</p>",
                repeated("<p>" + open + "Note: text</p>", times) + repeated("<p>more</p>", 40) + "<p><b><i>" + link,
            };
            for (const auto& page : pages) {
                EXPECT_NE(markdown(page).find("[the link](https://example.org/x)"), std::string::npos)
                    << open << " x " << times << ": " << page.substr(0, 120);
            }
        }
    }
}

// Pages built to defeat the renderer: unclosed links in list items (each item once repeated every
// earlier link), unclosed inline elements nested 100,000 deep, blocks under open tags, a long
// address left open over many blocks, one wide table row over many short ones, and thousands of
// short lines under the deepest prefixes. Each converts in time linear in its size with Markdown at
// most twice its size; the content that is not amplification comes through whole. Linear is told
// from a page an eighth the size: a renderer that is quadratic takes 64 times as long on the page,
// one that is linear 8 times; the sanitizers' builds, some 20 times slower here, get pages an eighth
// as large.
TEST(HTMLMarkdown, AnAddressLongerThanAnyServerTakesIsNotKept) {
    const std::string path(65'000, 'a'), tooLong(70'000, 'a');
    EXPECT_EQ(markdown("<a href=\"/" + path + "\">kept</a>"), "[kept](https://example.org/" + path + ")");
    EXPECT_EQ(markdown("<p><a href=\"/" + tooLong + "\">text</a><img alt=\"pic\" src=\"/" + tooLong + "\"></p>"),
              "text");
}

TEST(HTMLMarkdown, HostilePagesConvertInLinearTimeWithBoundedOutput) {
    const std::size_t scale = testing::sanitized ? 8 : 1;
    const auto n = [&](std::size_t count, std::size_t part = 1) { return count / scale / part; };
    const std::string longAddress = "/" + std::string(200'000, 'a');
    const std::string deep = repeated("<blockquote><ul><li>", 16);
    const struct {
        const char* name;
        std::function<std::string(std::size_t part)> html;
        std::function<void(const std::string&, std::size_t part)> check;
    } cases[] = {
        {"unclosed links",
         [&](std::size_t part) { return "<ul>" + repeated("<li><a href=\"/p\">item", n(200'000, part)); },
         [&](const std::string& result, std::size_t part) {
             EXPECT_EQ(occurrences(result, "- [item](https://example.org/p)\n"), n(200'000, part) - 1);
         }},
        {"nested inline", [&](std::size_t part) { return repeated("<b><i><a href=\"/p\">item", n(100'000, part)); },
         [&](const std::string& result, std::size_t part) {
             EXPECT_EQ(occurrences(result, "[item](https://example.org/p)"), n(100'000, part));
         }},
        {"blocks under open tags",
         [&](std::size_t part) { return repeated("<b><i><s><code>", 10) + repeated("<p>word</p>", n(400'000, part)); },
         [&](const std::string& result, std::size_t part) {
             EXPECT_EQ(occurrences(result, "word"), n(400'000, part));
         }},
        {"long address over blocks",
         [&](std::size_t part) { return "<a href=\"" + longAddress + "\">" + repeated("<p>w</p>", n(400'000, part)); },
         [](const std::string& result, std::size_t) { EXPECT_GE(occurrences(result, "w"), 1u); }},
        {"wide row over short rows",
         [&](std::size_t part) {
             return "<table><tr>" + repeated("<td>c", n(200'000, part)) + repeated("<tr><td>x", n(200'000, part)) +
                    "</table>";
         },
         [](const std::string& result, std::size_t) { EXPECT_TRUE(result.starts_with("| c | c |")); }},
        {"short lines under deep prefixes",
         [&](std::size_t part) { return deep + repeated("x<br>", n(600'000, part)); },
         [](const std::string& result, std::size_t) { EXPECT_TRUE(result.starts_with("> > > ")); }},
        {"nested open tables", [&](std::size_t part) { return nestedOpenTables(n(300'000, part)); },
         [&](const std::string& result, std::size_t part) { EXPECT_EQ(occurrences(result, "c"), n(300'000, part)); }},
        {"nested closed tables", [&](std::size_t part) { return nestedClosedTables(n(150'000, part)); },
         [&](const std::string& result, std::size_t part) {
             EXPECT_EQ(occurrences(result, "c"), n(150'000, part));
             EXPECT_TRUE(result.ends_with("\n\nafter"))
                 << result.substr(result.size() - std::min<std::size_t>(result.size(), 40));
         }},
        {"repeated unclosed inline tags", [&](std::size_t part) { return repeatedUnclosedInline(n(200'000, part)); },
         [&](const std::string& result, std::size_t part) {
             EXPECT_EQ(occurrences(result, "Note: text"), n(200'000, part));
             EXPECT_TRUE(result.ends_with("See [the link](https://example.org/x)."))
                 << result.substr(result.size() - 60);
         }},
    };
    const auto converted = [](const std::string& html) {
        // The thread's processor time, which a busy machine stretches far less than the clock.
        const auto cpu = [] {
            timespec now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::chrono::duration<double>(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
        };
        const auto started = cpu();
        std::string result = markdown(html);
        return std::pair{std::move(result), cpu() - started};
    };
    for (const auto& test : cases) {
        const std::string small = test.html(8);
        const std::string html = test.html(1);
        ASSERT_LE(html.size(), 5u * 1024 * 1024) << test.name;
        const auto [smallResult, smallTime] = converted(small);
        const auto [result, elapsed] = converted(html);
        // A whole page takes well under half a second in a plain build; before links ended each
        // other, 2,000 unclosed links took 47 s and 50 MB. A fast page passes on its time alone,
        // since an eighth of it may take too little to measure.
        if (elapsed > std::chrono::seconds(1)) {
            EXPECT_LT(elapsed.count(), 24 * smallTime.count())
                << test.name << ": " << smallTime.count() << " s for an eighth, " << elapsed.count() << " s whole";
        }
        // Twice the page, 4 KiB of slack, and what making the one address absolute added.
        EXPECT_LE(result.size(), HTMLMarkdown::outputLimit(html.size()) + 64) << test.name;
        EXPECT_LE(smallResult.size(), HTMLMarkdown::outputLimit(small.size()) + 64) << test.name;
        std::cout << test.name << ": " << html.size() << " bytes in " << elapsed.count() << " s (an eighth in "
                  << smallTime.count() << " s), Markdown " << result.size() << " bytes\n";
        test.check(result, 1);
        test.check(smallResult, 8);
    }
}

TEST(HTMLMarkdown, ACancelledTokenStopsTheConversion) {
    platform::CancellationToken token;
    EXPECT_EQ(HTMLMarkdown::convert("<p>words</p>", base, token).markdown, "words");
    token.cancel();
    EXPECT_THROW(HTMLMarkdown::convert("<p>words</p>", base, token), platform::CancellationError);
}

// A stop while a hostile page converts ends the conversion at once, also in the work left for the
// page's end (tables left open were once all written there, without looking at the token).
TEST(HTMLMarkdown, ACancelDuringAHostilePageEndsItPromptly) {
    const std::size_t scale = testing::sanitized ? 8 : 1;
    const std::pair<const char*, std::string> pages[] = {
        {"nested open tables", nestedOpenTables(300'000 / scale)},
        {"nested closed tables", nestedClosedTables(150'000 / scale)},
        {"repeated unclosed inline tags", repeatedUnclosedInline(200'000 / scale)},
        // One token of megabytes: an address, and a paragraph's words.
        {"one long address", "<p><a href=\"/" + std::string(5'000'000 / scale, 'a') + "\">x</a>"},
        {"one long paragraph", "<p>" + repeated("ab ", 5'000'000 / 3 / scale)},
    };
    using Clock = std::chrono::steady_clock;
    for (const auto& [name, html] : pages) {
        const auto started = Clock::now();
        markdown(html);
        const auto whole = Clock::now() - started;
        for (const double at : {0.25, 0.9}) {
            const auto latency = testing::stopLatency(
                [&](const platform::CancellationToken& token) { HTMLMarkdown::convert(html, base, token); },
                std::chrono::duration_cast<Clock::duration>(whole * at));
            if (latency) {
                EXPECT_LT(*latency, testing::scaled(std::chrono::milliseconds(50)))
                    << name << ", stopped " << at << " of the way in";
            }
        }
    }
}

TEST(HTMLMarkdown, NULBytesNeverReachTheMarkdown) {
    using namespace std::string_literals;
    const auto document =
        HTMLMarkdown::convert("<title>T\0itle</title><p>a\0b <img alt=\"p\0ic\" src=\"/i.png\"> &#0;</p>\0"s, base);
    EXPECT_EQ(document.title, "Title");
    EXPECT_EQ(document.markdown, "ab ![pic](https://example.org/i.png) \uFFFD");
}

}  // namespace
}  // namespace tovu
