# Reads front matters written by the note model with PyYAML and compares every property with
# what the model itself reads. Usage: check_pyyaml.py cases.json
import datetime
import json
import sys

import yaml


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


problems = []
for index, case in enumerate(json.load(open(sys.argv[1], encoding="utf-8"))):
    try:
        data = yaml.safe_load(case["yaml"])
    except yaml.YAMLError as error:
        problems.append(f"{index}: {error}")
        continue
    if not isinstance(data, dict):
        problems.append(f"{index}: not a mapping: {data!r}")
        continue
    for expected in case["expect"]:
        key = expected["key"]
        if key not in data:
            problems.append(f"{index}: no key {key!r} among {list(data)!r}")
        elif not same(data[key], expected["kind"], expected["value"]):
            problems.append(f"{index}: {key!r} reads {data[key]!r}, the model reads {expected['kind']} {expected['value']!r}")
print("\n".join(problems))
sys.exit(1 if problems else 0)
