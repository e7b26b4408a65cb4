#!/usr/bin/env python3
"""Prints what HTML paste must keep of an HTML file, as JSON, walked by html.parser: headings,
list items with their depth and number, checkboxes, table cells, link targets, image sources and
emphasised texts. Left out, as HTML paste means to drop or rewrite them: rows whose cells are all
empty (a table without header cells gets an empty header row in Markdown), links to a fragment of
the same page (they become their text), and percent-encoding in link targets (a renderer encodes
the space of "<a b>").

    features.py FILE.html
"""
import html.parser
import json
import re
import sys
import urllib.parse

SKIPPED = {"head", "script", "style", "title", "template", "noscript"}
VOID = {"br", "img", "hr", "input", "meta", "link", "area", "base", "col", "embed", "source", "track", "wbr", "param"}


def normal(text):
    return re.sub(r"\s+", " ", text.replace("\xa0", " ")).strip()


def style_of(attributes):
    declarations = {}
    for piece in (attributes.get("style") or "").split(";"):
        if ":" in piece:
            name, value = piece.split(":", 1)
            declarations[name.strip().lower()] = value.strip().lower()
    return declarations


def emphasis_of(tag, attributes):
    kinds = []
    if tag in ("b", "strong"):
        kinds.append("strong")
    if tag in ("i", "em"):
        kinds.append("em")
    if tag in ("s", "del", "strike"):
        kinds.append("del")
    if tag == "span":
        style = style_of(attributes)
        weight = style.get("font-weight", "")
        if weight == "bold" or (weight.isdigit() and int(weight) > 599):
            kinds.append("strong")
        if style.get("font-style") == "italic":
            kinds.append("em")
        if "line-through" in style.get("text-decoration", ""):
            kinds.append("del")
    return kinds


class Walker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, features opened by it)
        self.skip = 0
        self.lists = []  # [kind, next number]
        self.result = {"headings": [], "items": [], "checkboxes": [], "tables": [], "hrefs": [], "srcs": [],
                       "emphasis": []}
        self.captures = []  # [kind, text] being collected

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag in SKIPPED:
            self.skip += 1
            self.stack.append((tag, []))
            return
        if self.skip:
            return
        opened = []
        if re.fullmatch(r"h[1-6]", tag):
            opened.append(["heading:" + tag[1], ""])
        if tag in ("ul", "ol"):
            start = attributes.get("start")
            self.lists.append([tag, int(start) if start and re.fullmatch(r"-?\d+", start) else 1])
        if tag == "li" and self.lists:
            kind = self.lists[-1]
            self.result["items"].append([len(self.lists), kind[0], kind[1] if kind[0] == "ol" else None])
            kind[1] += 1
            css = attributes.get("class") or ""
            if "checked" in css.split() or "unchecked" in css.split():
                self.result["checkboxes"].append("checked" in css.split())
        if tag == "input" and (attributes.get("type") or "").lower() == "checkbox":
            self.result["checkboxes"].append("checked" in attributes)
        if tag == "table":
            self.result["tables"].append([])
        if tag == "tr" and self.result["tables"]:
            self.result["tables"][-1].append([])
        if tag in ("td", "th"):
            opened.append(["cell", ""])
        if tag == "a" and attributes.get("href") and not attributes["href"].startswith("#"):
            self.result["hrefs"].append(urllib.parse.unquote(attributes["href"]))
        if tag == "img" and attributes.get("src", "").startswith("http"):
            self.result["srcs"].append(attributes["src"])
        for kind in emphasis_of(tag, attributes):
            opened.append([kind, ""])
        self.captures.extend(opened)
        if tag not in VOID:
            self.stack.append((tag, opened))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, opened = self.stack.pop()
            if open_tag in SKIPPED:
                self.skip -= 1
            if open_tag in ("ul", "ol") and self.lists:
                self.lists.pop()
            for capture in opened:
                self.captures.remove(capture)
                text = normal(capture[1])
                if capture[0].startswith("heading:"):
                    self.result["headings"].append([int(capture[0][8:]), text])
                elif capture[0] == "cell":
                    if self.result["tables"] and self.result["tables"][-1]:
                        self.result["tables"][-1][-1].append(text)
                elif text:
                    self.result["emphasis"].append([capture[0], text])
            if open_tag == tag:
                break

    def handle_data(self, data):
        if self.skip:
            return
        for capture in self.captures:
            capture[1] += data


def features(path):
    walker = Walker()
    with open(path, encoding="utf-8") as file:
        walker.feed(file.read())
    walker.close()
    result = walker.result
    result["tables"] = [[row for row in table if any(cell for cell in row)] for table in result["tables"]]
    result["emphasis"].sort()
    return result


if __name__ == "__main__":
    print(json.dumps(features(sys.argv[1]), ensure_ascii=False, indent=1))
