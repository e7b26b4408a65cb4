#!/usr/bin/env python3
"""Checks the web reader's Markdown of real pages against the pages themselves.

    html_pages_reference.py SOURCE.html MARKDOWN.md

Renders the Markdown with `cmark-gfm -e table` and compares it with the page's visible text
under the reader's rules (the role="main" element; scripts, styles, navigation, footers, asides,
media, frames, buttons, selects, dialogs and hidden elements dropped): the same words in the same
order (a word is a run of letters and digits, so Markdown markers do not count, and the item
numbers of ordered lists, which are no words of the page, are taken out first); every link and
image address absolute http, https or mailto; every table of two or more columns, in order, a
GFM table with as many columns. Prints each difference; nothing when all hold.
"""
import html.parser
import re
import subprocess
import sys

SKIPPED = {"script", "style", "noscript", "template", "title", "textarea", "xmp", "svg", "math", "iframe",
           "object", "canvas", "video", "audio", "nav", "footer", "aside", "button", "select", "dialog"}
# Elements whose text runs on into their neighbours' (no word ends at their edges).
INLINE = {"a", "abbr", "b", "cite", "code", "del", "dfn", "em", "i", "kbd", "mark", "q", "s", "samp", "small",
          "span", "strike", "strong", "sub", "sup", "time", "tt", "u", "var", "img", "wbr"}
ITEM_NUMBER = re.compile(r"^((?:> )*(?:  )*)\d+\. ", re.MULTILINE)
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
        "track", "wbr"}
WORD = re.compile(r"[^\W_]+")


class Visible(html.parser.HTMLParser):
    """Words, addresses and table widths of a document, optionally only inside role="main"."""

    def __init__(self, main_only):
        super().__init__(convert_charrefs=True)
        self.main_only = main_only
        self.inside_main = 0 if main_only else 1
        self.main_tag = None
        self.depth = {}
        self.skipping = None
        self.text = []
        self.addresses = []
        self.tables = []
        self.open_tables = []

    def words(self):
        return WORD.findall("".join(self.text))

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag not in INLINE:
            self.text.append(" ")
        if self.main_only and self.inside_main == 0 and self.main_tag is None and (
                tag == "main" or attributes.get("role") == "main"):
            self.main_tag, self.inside_main = tag, 1
            self.depth[tag] = 0
        if tag == self.main_tag and self.inside_main and tag not in VOID:
            self.depth[tag] += 1
        if not self.inside_main:
            return
        if self.skipping:
            if tag == self.skipping[0] and tag not in VOID:
                self.skipping[1] += 1
            return
        if tag in SKIPPED or "hidden" in attributes or attributes.get("aria-hidden") == "true":
            if tag not in VOID:
                self.skipping = [tag, 1]
            return
        for name in ("href", "src"):
            if name in attributes and attributes[name] is not None:
                self.addresses.append(attributes[name])
        if tag == "table":
            self.open_tables.append([0, 0])
        elif tag == "tr" and self.open_tables:
            self.open_tables[-1][1] = 0
        elif tag in ("td", "th") and self.open_tables:
            self.open_tables[-1][1] += 1
            self.open_tables[-1][0] = max(self.open_tables[-1][0], self.open_tables[-1][1])

    def handle_endtag(self, tag):
        if tag not in INLINE:
            self.text.append(" ")
        if self.skipping:
            if tag == self.skipping[0]:
                self.skipping[1] -= 1
                if self.skipping[1] == 0:
                    self.skipping = None
            return
        if self.inside_main and tag == "table" and self.open_tables:
            width = self.open_tables.pop()[0]
            if not self.open_tables:
                self.tables.append(width)
        if tag == self.main_tag and self.inside_main:
            self.depth[tag] -= 1
            if self.depth[tag] == 0:
                self.inside_main = 0
                self.main_tag = "done"

    def handle_data(self, data):
        if self.inside_main and not self.skipping:
            self.text.append(data)


def read(text, main_only):
    parser = Visible(main_only)
    parser.feed(text)
    parser.close()
    return parser


def main():
    source_path, markdown_path = sys.argv[1], sys.argv[2]
    with open(source_path, encoding="utf-8", errors="replace") as source:
        source = read(source.read(), True)
    with open(markdown_path, encoding="utf-8") as markdown:
        markdown = markdown.read()

    def rendered(text):
        return subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough"], input=text,
                              check=True, capture_output=True, text=True).stdout

    ours = read(rendered(markdown), False)
    our_words = read(rendered(ITEM_NUMBER.sub(r"\1", markdown)), False).words()
    page_words = source.words()
    if our_words != page_words:
        for index, (a, b) in enumerate(zip(our_words, page_words)):
            if a != b:
                print(f"word {index}: ours {our_words[max(0, index - 5):index + 5]}, "
                      f"page {page_words[max(0, index - 5):index + 5]}")
                break
        else:
            print(f"ours has {len(our_words)} words, the page {len(page_words)}")
    for address in ours.addresses:
        if not re.match(r"(https?://|mailto:)", address):
            print(f"address not absolute http, https or mailto: {address}")
    wide = [width for width in source.tables if width >= 2]
    if ours.tables != wide:
        print(f"tables: ours {ours.tables}, page {wide}")


if __name__ == "__main__":
    main()
