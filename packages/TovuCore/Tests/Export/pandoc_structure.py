"""What pandoc's reader kept of a document's structure, read from `pandoc -t json` on stdin.

Prints one JSON object: heading levels, ordered-list starts, each table's column alignments, the
number of struck-out spans, link targets and the first 22 characters of each picture's source, all
in document order.
"""
import json
import sys

found = {'headers': [], 'starts': [], 'aligns': [], 'strikes': 0, 'links': [], 'images': []}


def walk(node):
    if isinstance(node, dict):
        kind = node.get('t')
        if kind == 'Header':
            found['headers'].append(node['c'][0])
        if kind == 'OrderedList':
            found['starts'].append(node['c'][0][0])
        if kind == 'Table':
            found['aligns'].append([spec[0]['t'] for spec in node['c'][2]])
        if kind == 'Strikeout':
            found['strikes'] += 1
        if kind == 'Link':
            found['links'].append(node['c'][2][0])
        if kind == 'Image':
            found['images'].append(node['c'][2][0][:22])
        for value in node.values():
            walk(value)
    elif isinstance(node, list):
        for value in node:
            walk(value)


walk(json.load(sys.stdin)['blocks'])
print(json.dumps(found, sort_keys=True))
