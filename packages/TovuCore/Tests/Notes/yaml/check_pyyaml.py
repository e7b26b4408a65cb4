# Reads front matters written by the note model with PyYAML and compares them with what was
# meant. Usage: check_pyyaml.py cases.json
#
# A case holds "yaml" and "expect" (each key's kind and value) and may hold "before", the block
# before an edit: every key of it then reads the same afterwards, except those the edit names in
# "changed", "absent" (must be gone) and "renamed" ([from, to] pairs: the value moves along). The
# last lines name the cases this reader could not read as a mapping and count those checked.
import datetime
import json
import sys

import yaml


class StrictLoader(yaml.SafeLoader):
    """A loader that refuses a key written twice, as js-yaml does."""


def construct_mapping(loader, node, deep=False):
    loader.flatten_mapping(node)
    seen = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        try:
            if key in seen:
                raise yaml.constructor.ConstructorError(None, None, f"duplicated key {key!r}", key_node.start_mark)
            seen.add(key)
        except TypeError:
            pass
    return yaml.SafeLoader.construct_mapping(loader, node, deep)


StrictLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, construct_mapping)


def load(text):
    data = yaml.load(text, Loader=StrictLoader)
    return {} if data is None else data


def same(value, kind, want):
    if kind == "text":
        return isinstance(value, str) and value == want
    if kind == "list":
        return isinstance(value, list) and value == want
    if kind == "null":
        return value is None
    if kind == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool) and float(want) == value
    if kind == "checkbox":
        return isinstance(value, bool) and value == (want.lower() == "true")
    if kind == "date":
        return isinstance(value, datetime.date) and value.isoformat() == want
    if kind == "dateTime":
        if isinstance(value, str):
            return value == want
        return isinstance(value, datetime.datetime) and value.strftime("%Y-%m-%dT%H:%M:%S") == want.replace(" ", "T")
    return False


def equal(a, b):
    return a == b or repr(a) == repr(b)


problems = []
unreadable = []
checked = 0
for index, case in enumerate(json.load(open(sys.argv[1], encoding="utf-8"))):
    before = None
    if "before" in case:
        # A date that does not exist raises ValueError in PyYAML, not a YAML error.
        try:
            before = load(case["before"])
            if not isinstance(before, dict):
                raise ValueError(f"not a mapping: {before!r}")
        except (yaml.YAMLError, ValueError) as error:
            unreadable.append(index)
            problems.append(f"{index}: before: {error}")
            continue
    try:
        data = load(case["yaml"])
    except (yaml.YAMLError, ValueError) as error:
        unreadable.append(index)
        problems.append(f"{index}: {error}")
        continue
    if not isinstance(data, dict):
        unreadable.append(index)
        problems.append(f"{index}: not a mapping: {data!r}")
        continue
    checked += 1
    for expected in case["expect"]:
        key = expected["key"]
        if key not in data:
            problems.append(f"{index}: no key {key!r} among {list(data)!r}")
        elif not same(data[key], expected["kind"], expected["value"]):
            problems.append(f"{index}: {key!r} reads {data[key]!r}, meant {expected['kind']} {expected['value']!r}")
    for key in case.get("absent", []):
        if key in data:
            problems.append(f"{index}: {key!r} is still there")
    if before is not None:
        renamed = {source: target for source, target in case.get("renamed", [])}
        edited = set(case.get("changed", [])) | set(case.get("absent", [])) | set(renamed) | set(renamed.values())
        for key, value in before.items():
            # A plain null or number key is no text here, while the note model and js-yaml
            # name it by its text: only js-yaml can follow such a key through an edit.
            if not isinstance(key, str):
                continue
            if key in renamed:
                target = renamed[key]
                if target not in data or not equal(data[target], value):
                    problems.append(f"{index}: {key!r} renamed to {target!r} reads {data.get(target)!r}, was {value!r}")
            elif key not in edited and (key not in data or not equal(data[key], value)):
                problems.append(f"{index}: {key!r} reads {data.get(key)!r}, was {value!r}")
        for key in data:
            if isinstance(key, str) and key not in before and key not in edited:
                problems.append(f"{index}: {key!r} appeared")
print("\n".join(problems))
print("unreadable:", *unreadable)
print(f"checked {checked}")
sys.exit(1 if problems else 0)
