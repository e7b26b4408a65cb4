#!/usr/bin/env python3
"""An independent rendering of the version thinning rules, for the thinning test to compare with.

Reads a JSON list of {"now": seconds, "versions": [{"id", "date", "cause"}]} on stdin and prints,
for each, the kept ids as a sorted JSON list.
"""
import datetime
import json
import sys

DAY = 86400
KEPT_CAUSES = {"askVault", "generated", "outside", "conflict", "restore", "collaborator"}


def bucket(date, age):
    moment = datetime.datetime.fromtimestamp(date, tz=datetime.timezone.utc)
    if age < 30 * DAY:
        return "d%d-%d-%d" % (moment.year, moment.month, moment.day)
    if age < 365 * DAY:
        iso = moment.isocalendar()
        return "w%d-%d" % (iso[0], iso[1])
    return "m%d-%d" % (moment.year, moment.month)


def kept(versions, now):
    if not versions:
        return set()
    ordered = sorted(versions, key=lambda v: (v["date"], v["id"]), reverse=True)
    result = {ordered[0]["id"]}
    claimed = set()
    for rank, version in enumerate(ordered):
        age = now - version["date"]
        cause = version["cause"]
        if cause in KEPT_CAUSES and age < 30 * DAY:
            result.add(version["id"])
        elif cause not in KEPT_CAUSES and age < DAY:
            result.add(version["id"])
        elif cause not in KEPT_CAUSES and rank > 0 and ordered[rank - 1]["cause"] in KEPT_CAUSES and age < 30 * DAY:
            result.add(version["id"])
        else:
            key = bucket(version["date"], age)
            if key not in claimed:
                claimed.add(key)
                result.add(version["id"])
    return result


if __name__ == "__main__":
    requests = json.load(sys.stdin)
    print(json.dumps([sorted(kept(r["versions"], r["now"])) for r in requests]))
