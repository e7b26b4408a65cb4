#!/usr/bin/env python3
"""What Python's standard library makes of HTML, to check the page reader's tokenizer against.

    html_reference.py entities FILE   lines "name<TAB>ours-hex": prints each name whose
                                      html.entities.html5 text differs from ours
    html_reference.py numeric FILE    lines "reference-hex<TAB>ours-hex": prints each reference
                                      html.unescape decodes otherwise (the code points Python
                                      drops as invalid are left out)
    html_reference.py tokens FILE     pages (hex) and our tokens: prints the first difference
                                      from html.parser.HTMLParser's events on each page
Prints nothing when everything agrees.
"""
import html
import html.entities
import html.parser
import sys

# The reader turns the space-like references into plain spaces and drops the invisible ones.
SPACES = {"nbsp", "ensp", "emsp", "thinsp"}
NOTHING = {"shy", "zwnj", "zwj"}
READER_TEXT = str.maketrans({"\u00a0": " ", "\u2002": " ", "\u2003": " ", "\u2009": " ",
                             "\u00ad": None, "\u200c": None, "\u200d": None})
KEPT = {"href", "src", "data-src", "alt", "hidden", "aria-hidden", "role", "start"}
SKIPPED_CONTENT = {"script", "style", "title", "textarea", "noscript", "xmp"}


def unhex(text):
    return bytes.fromhex(text).decode("utf-8")


def entities(lines):
    for line in lines:
        name, ours = line.split("\t")
        expected = " " if name in SPACES else "" if name in NOTHING else html.entities.html5[name + ";"]
        if unhex(ours) != expected:
            print(f"{name}: ours {unhex(ours)!r}, python {expected!r}")


def numeric(lines):
    invalid = html._invalid_codepoints
    for line in lines:
        reference, ours = (unhex(part) for part in line.split("\t"))
        digits = reference[2:].rstrip(";")
        value = int(digits[1:], 16) if digits[:1] in ("x", "X") else int(digits)
        if value in invalid:
            continue
        expected = html.unescape(reference)
        if ours != expected:
            print(f"{reference}: ours {ours!r}, python {expected!r}")


class Events(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []
        self.raw = None
        # A comment or declaration ends the text run before it, as the reader's tokenizer does.
        self.broken = False

    def text(self, data):
        if self.raw:
            return
        data = data.translate(READER_TEXT)
        if self.events and self.events[-1][0] == "T" and not self.broken:
            self.events[-1] = ("T", self.events[-1][1] + data)
        else:
            self.events.append(("T", data))
        self.broken = False

    def handle_comment(self, data):
        self.broken = True

    def handle_decl(self, decl):
        self.broken = True

    def handle_pi(self, data):
        self.broken = True

    def attributes(self, attrs):
        kept = {}
        for name, value in attrs:
            if name in KEPT and name not in kept:
                kept[name] = ("" if value is None else value).translate(READER_TEXT)
        return tuple(sorted(kept.items()))

    def handle_starttag(self, tag, attrs):
        self.events.append(("O", tag, self.attributes(attrs), False))
        if tag in SKIPPED_CONTENT:
            self.raw = tag

    def handle_startendtag(self, tag, attrs):
        self.events.append(("O", tag, self.attributes(attrs), True))

    def handle_endtag(self, tag):
        if tag == self.raw:
            self.raw = None
        self.events.append(("C", tag))

    def handle_data(self, data):
        self.text(data)


def ours(fields):
    if fields[0] == "T":
        return ("T", unhex(fields[1]) if len(fields) > 1 else "")
    if fields[0] == "C":
        return ("C", fields[1])
    attributes = tuple(sorted((fields[i], unhex(fields[i + 1]) if fields[i + 1] != "-" else "")
                              for i in range(3, len(fields), 2)))
    return ("O", fields[1], attributes, fields[2] == "1")


def tokens(lines):
    page, expected = None, []

    def check():
        if page is None:
            return
        parser = Events()
        parser.feed(page)
        parser.close()
        for index, (a, b) in enumerate(zip(expected, parser.events)):
            if a != b:
                print(f"page {page[:60]!r}... token {index}: ours {a!r}, python {b!r}")
                return
        if len(expected) != len(parser.events):
            print(f"page {page[:60]!r}...: ours {len(expected)} tokens, python {len(parser.events)}")

    for line in lines:
        fields = line.split("\t")
        if fields[0] == "PAGE":
            check()
            page, expected = unhex(fields[1]), []
        else:
            expected.append(ours(fields))
    check()


if __name__ == "__main__":
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="ascii") as source:
        lines = [line.rstrip("\n") for line in source if line.strip()]
    {"entities": entities, "numeric": numeric, "tokens": tokens}[mode](lines)
