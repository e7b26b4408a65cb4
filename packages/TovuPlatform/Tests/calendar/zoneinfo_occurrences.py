# The UTC starts of daily and weekly series as Python's zoneinfo places their wall times:
#   python3 zoneinfo_occurrences.py CASES.json OUT.json
# Each case is {"zone", "start" (ISO wall time), "step" (days), "count" or "until" (Unix seconds)}.
# A wall time is read with fold=0, the offset in force before a clock change, which is how
# RFC 5545 reads a time the clock skips or shows twice.
import json
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

cases = json.load(open(sys.argv[1], encoding='utf-8'))
table = []
for case in cases:
    zone = ZoneInfo(case['zone'])
    wall = datetime.fromisoformat(case['start'])
    starts = []
    while len(starts) < case.get('count', 10000):
        moment = int(wall.replace(tzinfo=zone, fold=0).timestamp())
        if 'until' in case and moment > case['until']:
            break
        starts.append(moment)
        wall += timedelta(days=case['step'])
    table.append(starts)
json.dump(table, open(sys.argv[2], 'w', encoding='utf-8'))
