/*
 * Checks the way from HTML to Markdown stage by stage: the tokens, the tree built from them, then
 * the inline and block text written from the tree. The conversion cases are pairs of HTML and
 * Markdown that go through converted(), where "none" stands for no result. The entry point turns
 * away input over byteLimit and input without formatting, so many cases carry a <b> just to get
 * through. The nest tests at the end bound time and output size, partly through
 * convertedWithoutLimit(), which calls the tree builder and writer directly.
 */
#include "TovuMarkdown/Commands/MarkdownClipboard.h"
#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"
#include "TovuMarkdown/Commands/MarkdownHTMLImportParts.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace tovu {
namespace {

using namespace html_paste;

std::string converted(std::string_view html) { return MarkdownHTMLImport::markdown(html).value_or("none"); }

struct HTMLCase {
    const char* html;
    const char* markdown;
};

void expectConversions(const std::vector<HTMLCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(converted(c.html), c.markdown) << c.html;
}

// References are read as a document's (TovuMarkdown/HTML tests them); a soft hyphen, written or
// referenced, does not reach the note.
TEST(MarkdownHTMLImport, CharacterReferences) {
    // References are decoded once: "&amp;lt;" becomes "&lt;" and not "<". An unknown name, the
    // upper-case &AMP; and the surrogate number D800 stay as they were written.
    expectConversions({
        {"<b>a &amp; b &amp;lt; &AMP; &nosuch; &#xD800;</b>", "**a & b &lt; &AMP; &nosuch; &#xD800;**"},
        {"<b>soft&shy;hy\u00ADphen</b>", "**softhyphen**"},
        {"<b>&#233;t&#xE9;&mdash;&frac34;</b>", "**été—¾**"},
    });
}

// Writes tokens as one line: text in quotes, an end tag as "/name", a start tag in angle brackets
// with its attributes and " /" if it closes itself. An attribute without a value ends in a bare
// "=", as in "alt=".
std::string describe(const std::vector<HTMLToken>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += " ";
        switch (t.kind) {
            case HTMLToken::Kind::text:
                out += "'" + t.content + "'";
                break;
            case HTMLToken::Kind::close:
                out += "/" + t.name;
                break;
            case HTMLToken::Kind::open:
                out += "<" + t.name;
                for (const auto& [name, value] : t.attributes) out += " " + name + "=" + value;
                if (t.selfClosing) out += " /";
                out += ">";
                break;
        }
    }
    return out;
}

TEST(MarkdownHTMLImport, Tokens) {
    // Tag and attribute names are lowered, and attributes come out in name order, so "src" then
    // "alt" is expected as "alt= src=a&b". The first of two equal attributes wins, and id is not
    // kept. An unquoted value runs on through a slash, which makes "<a href=x/>" a link to "x/"
    // and not a self-closing tag. The contents of script, style and title give no text token, and
    // a "<" that starts no tag stays text.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"a < b <3", "'a < b <3'"},
        {"<B CLASS=x Id='y' STYLE=\"a:b\">t</B>", "<b class=x style=a:b> 't' /b"},
        {"<a href=x href=y>", "<a href=x>"},
        {"<a href=x/>", "<a href=x/>"},
        {"<br />", "<br />"},
        {"<img src=\"a&amp;b\" alt>", "<img alt= src=a&b>"},
        {"<input type=checkbox checked><ol start=3>", "<input checked= type=checkbox> <ol start=3>"},
        {"x<!-- c -->y", "'x' 'y'"},
        {"x<!-- open", "'x'"},
        {"<!DOCTYPE html><?xml version=\"1.0\"?>x", "'x'"},
        {"<script>if (a<b) {}</script>x", "<script> /script 'x'"},
        {"<style>p{}</STYLE >x", "<style> /style 'x'"},
        {"<title>t", "<title>"},
        {"</p attr=1>", "/p"},
        {"<p", "<p>"},
        {"<p ", "<p>"},
        {"<a href=\"unclosed", "<a href=unclosed>"},
        {"</", "'</'"},
        {"<1>", "'<1>'"},
        {"bad \xFF byte", "'bad \xEF\xBF\xBD byte'"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(describe(html::HTMLTokenizer::scan(html, tokenizing()).tokens), expected) << html;
}

TEST(MarkdownHTMLImport, StructureTestAndLimit) {
    // Paragraphs and line breaks alone give no result; one formatted run is enough for the whole
    // input to be converted, plain paragraphs included. A weight of 700 counts as bold and 500
    // does not, and bold around nothing but a space does not count.
    expectConversions({
        {"<p>one</p><p>two</p>", "none"},
        {"<div>one<br>two</div>", "none"},
        {"<p>one <b>bold</b></p><p>two</p>", "one **bold**\n\ntwo"},
        {"<a href=''>x</a> y", "x y"},
        {"<span style='font-weight: 700'>w</span>", "**w**"},
        {"<span style='font-weight:500'>w</span>", "none"},
        {"<b> </b>", "none"},
        {"", "none"},
    });
    EXPECT_EQ(MarkdownClipboard::markdown(std::nullopt), std::nullopt);
    EXPECT_EQ(MarkdownClipboard::markdown(""), std::nullopt);
    EXPECT_EQ(MarkdownClipboard::markdown("<b>x</b>"), "**x**");
    EXPECT_EQ(MarkdownClipboard::markdownType, "app.tovu.markdown");
    EXPECT_EQ(MarkdownClipboard::htmlType, "public.html");

    // The limit counts bytes of UTF-8: "é" is two.
    std::string html = "<b>x</b>";
    // Pads the input to exactly byteLimit, the largest size accepted; one more byte is refused.
    html.append(MarkdownHTMLImport::byteLimit - html.size(), 'a');
    EXPECT_TRUE(MarkdownHTMLImport::markdown(html));
    EXPECT_FALSE(MarkdownHTMLImport::markdown(html + "a"));
    std::string accented = "<b>x</b> ";
    while (accented.size() + 2 <= MarkdownHTMLImport::byteLimit + 1) accented += "é";
    // The start is 9 bytes and each "é" adds 2, so the size stays odd and meets byteLimit + 1 only
    // while the limit is even. An odd limit would stop the loop one byte short and fail here. The
    // text has only about half as many characters as bytes, so a limit counted in characters would
    // let it in.
    EXPECT_EQ(accented.size(), MarkdownHTMLImport::byteLimit + 1);
    EXPECT_FALSE(MarkdownHTMLImport::markdown(accented));
}

TEST(MarkdownHTMLImport, TreeRepairsAndSkips) {
    // Built from a token list or token by token as they are read, the tree is the same.
    const std::string_view html = "<ul><li>a<li>b<ul><li>c</ul></ul><table><tr><td>x<td>y</table><p>p<div>d</div>";
    const auto tokens = html::HTMLTokenizer::scan(html, tokenizing()).tokens;
    const auto listed = HTMLTreeBuilder{tokens}.build();
    const auto streamed = HTMLTreeBuilder::build(html);
    // Stops the test on a mismatch, because the loop indexes both node lists with the same i.
    ASSERT_EQ(listed.nodes.size(), streamed.nodes.size());
    for (std::size_t i = 0; i < listed.nodes.size(); ++i) {
        EXPECT_EQ(listed.nodes[i].name, streamed.nodes[i].name);
        EXPECT_EQ(listed.nodes[i].children.size(), streamed.nodes[i].children.size());
    }
    // Missing end tags are supplied by what follows: a new <li>, <td> or <tr> ends the open one,
    // and a block ends an open <p>. A table without <th> gets an empty header row, and the row
    // holding only "c" is padded to two columns. In "<b>a<i>b</b>c" the </b> ends the <i> as well,
    // so "c" is plain, while a stray </i> is ignored.
    expectConversions({
        {"<ul><li>a<li>b</ul>", "- a\n- b"},
        {"<ul><li>a<ul><li>b<li>c</ul><li>d</ul>", "- a\n\t- b\n\t- c\n- d"},
        {"<div><p>a<div>b</div></div><b>c</b>", "a\n\nb\n\n**c**"},
        {"<p>a<ul><li>b</ul>", "a\n\n- b"},
        {"<p>a<blockquote>b</blockquote>", "a\n\n> b"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "|  |  |\n| --- | --- |\n| a | b |\n| c |  |"},
        {"<b>a</i>b</b>", "**ab**"},
        {"<b>a<i>b</b>c", "**a*b***c"},
        {"<b>x</b><head><title>t</title></head><svg><g><svg></svg>t</g></svg><button>b</button>"
         "<select><option>o</option></select><iframe>i</iframe><object>o</object><canvas>c</canvas><script>s</script>y",
         "**x**y"},
        {"<b>x</b><!-- unclosed <b>y</b>", "**x**"},
        // A skipped element's end tag also ends the skipped ones left open inside it: the page after
        // a <select> of unclosed <option>s is kept, and a stray end tag ends nothing.
        {"<p><b>a</b></p><select><option>1<option>2</select><p>b</p>", "**a**\n\nb"},
        {"<p><b>a</b></p><button><select><option>1</button><p>b</p>", "**a**\n\nb"},
        {"<p><b>a</b></p></select><p>b</p>", "**a**\n\nb"},
        {"<select><option>1</option></option></select><b>c</b>", "**c**"},
        // Names the tree has not met before are kept by the tree, not by the tokens that went.
        {"<x-a>a</x-a><x-b>b<x-a>c</x-a></x-b><x-b>d</x-b><li>e<li>f", "abcd\n\ne\n\nf"},
        {"<!DOCTYPE html><b>x</b>", "**x**"},
    });
}

// Spaces at the edges of a bold run move outside its marks, so "<b> bold </b>words" gives
// "**bold** words". A style overrides its tag: a <b> with weight 400 is plain. Code takes a longer
// run of backticks than it contains, and is padded with spaces when it begins with one.
TEST(MarkdownHTMLImport, InlineWriting) {
    // Links to fragments or scripts keep only their text. A redirect link is replaced by its q
    // target when that is a web address; with an ftp target, or on a host that merely ends in the
    // same letters, the link stays whole. An address with spaces goes into angle brackets. Of a
    // doubled "==", "~~" or "%%" only the second character is escaped, which breaks the pair and
    // leaves single ones untouched.
    expectConversions({
        {"<b> bold </b>words", "**bold** words"},
        {"a<b> </b>b<em>c</em>", "a b*c*"},
        {"<span style='font-weight:bold;font-style:italic;text-decoration:line-through'>x</span>", "***~~x~~***"},
        {"<b style='font-weight:400'>x</b> <b style='font-weight: normal'>y</b> <i>i</i>", "x y *i*"},
        {"<b style='font-weight:700'>x</b>", "**x**"},
        {"<b style='font-weight:400;font-style:italic'>x</b>", "*x*"},
        {"<s>s</s><del>d</del><mark>m</mark><u>u</u><sup>2</sup><kbd>k</kbd>",
         "~~s~~~~d~~==m==<u>u</u><sup>2</sup><kbd>k</kbd>"},
        {"<code>a`b</code>", "``a`b``"},
        {"<code>`x</code>", "`` `x ``"},
        {"<code></code><b>y</b>", "**y**"},
        {"<a href='https://a.example/x y'>t</a>", "[t](<https://a.example/x y>)"},
        {"<a href='#top'>top</a> <a href='JavaScript:void(0)'>js</a> <a href='https://x'> </a><b>b</b>",
         "top js **b**"},
        {"<a href='https://www.google.com/url?sa=t&q=https%3A%2F%2Fdest.example%2Fp&u=1'>g</a>",
         "[g](https://dest.example/p)"},
        {"<a href='https://www.google.com/url?q=ftp://x'>g</a>", "[g](https://www.google.com/url?q=ftp://x)"},
        {"<a href='https://notgoogle.com/url?q=https://x'>g</a>", "[g](https://notgoogle.com/url?q=https://x)"},
        {"<img src='https://i.example/a.png' alt='A *b*'>", "![A \\*b\\*](https://i.example/a.png)"},
        {"<img src='https://i.example/a (1).png' alt='a'>", "![a](<https://i.example/a (1).png>)"},
        {"<img src='pic.png' alt='rel'><b>x</b>", "rel**x**"},
        {"<img src='data:image/png;base64,xx'><b>x</b>", "**x**"},
        {"<b>x</b> a*b_c`d[e]f< g\\h", "**x** a\\*b\\_c\\`d\\[e\\]f\\< g\\\\h"},
        {"<b>x</b> a==b ~~c %%d = ~ %", "**x** a=\\=b ~\\~c %\\%d = ~ %"},
        {"<b>x</b>&nbsp;&nbsp;y", "**x** y"},
    });
}

// An ordered list counts up from its start value, or from 1 if that is no number, and stays at the
// largest 64-bit value instead of wrapping: both items of that case get the same number. A
// checkbox marks its item as a task even when it comes after the text. Text directly in a <ul>,
// outside its items, is dropped.
TEST(MarkdownHTMLImport, BlockWriting) {
    // Line breaks become a space in a heading, stay "<br>" in a table cell, and vanish at the
    // edges of a paragraph. A code fence is one backtick longer than the longest run inside, so
    // "a```b" gets four. A paragraph that would read as a list, heading or quote has its marker
    // escaped: "- two" does, "-six" does not, as no space follows the dash.
    expectConversions({
        {"<h2>Title<br>more</h2><p><b>x</b></p>", "## Title more\n\n**x**"},
        {"<h1></h1><hr>", "---"},
        {"<p><b>a</b></p><p>b</p><p>c</p>", "**a**\n\nb\n\nc"},
        {"<p><br><b>a</b><br>b<br></p>", "**a**\nb"},
        {"<ol start=3><li>a<li>b<li>c</ol>", "3. a\n4. b\n5. c"},
        {"<ol start=x><li>a</ol>", "1. a"},
        {"<ol start=9223372036854775807><li>a<li>b</ol>", "9223372036854775807. a\n9223372036854775807. b"},
        {"<ul><li><input type=checkbox checked> done<li><input type=CHECKBOX>open<li><p>x</p><input "
         "type=checkbox></ul>",
         "- [x] done\n- [ ] open\n- [ ] x"},
        {"<ul><li></li><li><input type=checkbox></li></ul>", "- \n- [ ] "},
        {"<ul><li><p>one</p><p>two</p></li></ul>", "- one\n\ttwo"},
        {"<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul>", "- a\n\t- b\n\t\t- c"},
        {"<ul>stray<b>x</b><li>a</ul>", "- a"},
        {"<blockquote><p><b>a</b></p><p>b</p></blockquote>", "> **a**\n>\n> b"},
        {"<blockquote></blockquote><b>x</b>", "**x**"},
        {"<table><caption>c</caption><thead><tr><th>A</th><th>B|C</th></tr></thead>"
         "<tbody><tr><td>1<br>2</td></tr></tbody></table>",
         "| A | B\\|C |\n| --- | --- |\n| 1<br>2 |  |"},
        {"<table><tr><td><p>para</p><ul><li>item</ul></td></tr></table>", "|  |\n| --- |\n| paraitem |"},
        {"<table></table><b>x</b>", "**x**"},
        {"<pre><code class='language-swift'>let x = 1\n</code></pre>", "```swift\nlet x = 1\n```"},
        {"<pre class='lang-c'>a```b</pre>", "````c\na```b\n````"},
        {"<pre></pre>", "```\n\n```"},
        {"<pre>a<br>b &lt;c&gt;</pre>", "```\na\nb <c>\n```"},
        {"<p><b>x</b></p><p>1. one</p><p>- two</p><p>+ three</p><p># four</p><p>&gt; five</p><p>-six</p><p>7.</p>",
         "**x**\n\n1\\. one\n\n\\- two\n\n\\+ three\n\n\\# four\n\n\\> five\n\n-six\n\n7\\."},
    });
}

std::chrono::nanoseconds threadCPU() {
    timespec now{};
    // Counts only time the calling thread spends running, so a reading means something only as a
    // difference between two taken on one thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The pipeline without the byte limit, so that nests deeper than the limit allows are tried.
std::string convertedWithoutLimit(std::string_view html) {
    const auto tree = HTMLTreeBuilder::build(html);
    std::string out;
    // A blank line follows the last block too, which is harmless because callers look only at the
    // size and search for a word.
    for (const auto& block : MarkdownWriter{tree}.blocks(tree.root().children, {})) out += block + "\n\n";
    return out;
}

TEST(MarkdownHTMLImport, DeepNestsFinishQuicklyWithBoundedOutput) {
    constexpr int depth = 200000;
    const std::vector<std::pair<std::string, std::string>> shapes{
        {"<div>", "</div>"}, {"<ul><li>", "</li></ul>"}, {"<blockquote>", "</blockquote>"},
        {"<b>", "</b>"},     {"<ul><li><p>", ""},        {"<blockquote><b>", ""}};
    for (const auto& [open, close] : shapes) {
        // The entry point gives no result for bare <div> nests, so the bold letter in front is
        // what lets that shape pass ASSERT_TRUE further down.
        std::string html = "<b>s</b>";
        for (int i = 0; i < depth; ++i) html += open;
        html += "deep<br>text<br>lines";
        for (int i = 0; i < depth; ++i) html += close;
        // CPU time of this thread, so that a loaded machine does not count against the paste.
        const auto started = threadCPU();
        const auto markdown = convertedWithoutLimit(html);
        const auto elapsed = threadCPU() - started;
        EXPECT_NE(markdown.find("deep"), std::string::npos) << open;
        EXPECT_LT(markdown.size(), 2 * html.size()) << open;
        EXPECT_LT(elapsed, testing::scaled(std::chrono::seconds(1))) << open;

        // Within the limit, through the entry point.
        std::string limited = "<b>s</b>";
        while (limited.size() + open.size() + close.size() + 64 < MarkdownHTMLImport::byteLimit) limited += open;
        // The 8 bytes are "<b>s</b>", so this is the number of opening tags added.
        const auto levels = (limited.size() - 8) / open.size();
        limited += "deep";
        // End tags are added only while they fit, so nearly all levels stay open. For <div> the
        // loop above leaves 71 to 75 bytes; "deep" takes 4, and the rest holds eleven "</div>".
        for (std::size_t i = 0; i < levels && limited.size() + close.size() <= MarkdownHTMLImport::byteLimit; ++i)
            limited += close;
        const auto viaEntry = MarkdownHTMLImport::markdown(limited);
        ASSERT_TRUE(viaEntry) << open;
        EXPECT_LT(viaEntry->size(), 2 * limited.size()) << open;
    }
    // Nesting up to the limit keeps every level; deeper levels add no markers.
    std::string lists;
    for (int i = 0; i < 70; ++i) lists += "<ul><li>x";
    const auto written = MarkdownHTMLImport::markdown(lists);
    ASSERT_TRUE(written);
    // The first level has no tab, so 31 tabs mark the 32nd, the last to be indented; the other 38
    // of the 70 add none.
    EXPECT_NE(written->find("\n" + std::string(31, '\t') + "- x"), std::string::npos);
    EXPECT_EQ(written->find(std::string(32, '\t')), std::string::npos);
}

// Lines that each sit in 64 quotes repeat their prefix; output stays a bounded multiple.
TEST(MarkdownHTMLImport, OutputOfTheWorstNestsStaysBounded) {
    std::string html;
    for (int i = 0; i < 64; ++i) html += "<blockquote><ul><li>";
    while (html.size() + 4 <= MarkdownHTMLImport::byteLimit) html += "<br>";
    // Swaps the final "<br>" for a <b> that is never closed. This is a byte shorter, so the input
    // stays within the limit.
    html.replace(html.size() - 4, 4, "<b>");
    const auto markdown = MarkdownHTMLImport::markdown(html);
    ASSERT_TRUE(markdown);
    EXPECT_LT(markdown->size(), 64 * html.size());
}

}  // namespace
}  // namespace tovu
