"""Seeded first lines for chat titles, with the title each must get, counted by regex's \\X.

Prints one line per case: the hex of the message, a tab, the hex of the expected title."""

import random
import sys

import regex

UNTITLED = "New chat"
LENGTH = 42
WORD_CUT_MINIMUM = 21


def is_white(ch):
    return ch == "\t" or regex.match(r"\p{Zs}", ch) is not None


def trimmed(text):
    start, end = 0, len(text)
    while start < end and is_white(text[start]):
        start += 1
    while end > start and is_white(text[end - 1]):
        end -= 1
    return text[start:end]


def title(message):
    pieces = [piece for piece in message.split("\n") if piece]
    line = trimmed(pieces[0]) if pieces else ""
    if not line:
        return UNTITLED
    clusters = regex.findall(r"\X", line)
    if len(clusters) <= LENGTH:
        return line
    kept = clusters[:LENGTH]
    spaces = [index for index, cluster in enumerate(kept) if cluster == " "]
    if spaces and spaces[-1] >= WORD_CUT_MINIMUM:
        kept = kept[: spaces[-1]]
    return trimmed("".join(kept)) + "\u2026"


ATOMS = ["a", "Z", "7", "e\u0301", "o\u0308\u0323", "\u6f22", "\u5b57", "\U0001F469\u200D\U0001F4BB",
         "\U0001F44D\U0001F3FD", "\U0001F1EB\U0001F1F7", "\u2028", "\t", "\u00a0", "\u3000", "-", "."]


def generated(rng):
    count = rng.choice([41, 42, 43, 44, 60])
    clusters = [rng.choice(ATOMS) for _ in range(count)]
    # A space just before, at and after the word-cut minimum, or none at all.
    at = rng.choice([None, 19, 20, 21, 22, 40, 41])
    at = None if at is None or at >= count else at
    if at is not None:
        clusters[at] = " "
    text = "".join(clusters)
    prefix = rng.choice(["", "\n", "\n\n", " \t", "\u2003"])
    suffix = rng.choice(["", "\nsecond line", " ", "\t\n"])
    return prefix + text + suffix


def main():
    seed = int(sys.argv[1])
    rng = random.Random(seed)
    for _ in range(int(sys.argv[2])):
        message = generated(rng)
        print(message.encode().hex() + "\t" + title(message).encode().hex())


main()
